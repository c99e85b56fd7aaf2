#include "decompiler/naming/smart_locals.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/binding_type_rounds.h"
#include "decompiler/naming/expr_text_scan.h"
#include "decompiler/naming/expr_text_types.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/naming_patterns.h"
#include "decompiler/naming/type_pass_patterns.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// The value texts are views into the lines, which stay as they are until
// the annotations are written. Names are copied: a parameter's name is read
// from a copy of its list.
struct LocalAssign {
  std::size_t line = 0;
  std::string_view rhs;  // trimmed
};

struct SmartLocalBinding {
  std::size_t id = 0;
  std::string name;
  std::size_t declLine = 0;
  std::size_t scopeStart = 0;
  std::size_t scopeEnd = 0;
  std::ptrdiff_t indent = 0;
  bool bare = false;
  std::string_view initExpr;
  types::InferredType fixedType;
  std::vector<LocalAssign> assigns;
};

// Leading blanks and tabs, or -1 for a line without code.
std::ptrdiff_t tabIndent(std::string_view line, std::string_view trimmed) {
  if (trimmed.empty() || trimmed == text::lineGapSentinel) return -1;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return static_cast<std::ptrdiff_t>(i);
}

using expr_types::known;

class SmartLocals {
 public:
  SmartLocals(const text::Lines& lines, const types::ExternalTypeDetector* detector) : lines_(lines), detector_(detector) {}

  // The lines to rewrite: index -> annotation text to append.
  std::vector<std::pair<std::size_t, std::string>> run() {
    // Only a bare local can be annotated, and most scripts hold none: a
    // line that does not read as one cannot give one.
    LocalDeclaration bare;
    if (std::none_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return readBareLocal(l, bare); }))
      return {};
    measure();
    collectBindings();
    // Only a bare local can be annotated.
    if (std::none_of(bindings_.begin(), bindings_.end(), [](const SmartLocalBinding& b) { return b.bare; })) return {};
    collectAssignments();
    inferTypes();
    std::vector<std::pair<std::size_t, std::string>> out;
    for (const SmartLocalBinding& b : bindings_) {
      const types::InferredType& t = types_[b.id];
      if (b.bare && !b.assigns.empty() && t.kind == types::TypeKind::Named && !t.name.empty())
        out.emplace_back(b.declLine, ": " + t.name + "?");
    }
    return out;
  }

 private:
  void measure() {
    const std::size_t n = lines_.size();
    trimmed_.resize(n);
    indent_.resize(n);
    depth_.resize(n);
    long depth = 0;
    for (std::size_t i = 0; i < n; ++i) {
      trimmed_[i] = text::trimLineText(lines_[i]);
      indent_[i] = tabIndent(lines_[i], trimmed_[i]);
      depth_[i] = depth;
      depth = std::max(0L, depth + netBraceDelta(lines_[i]));
    }
    // The first later line with code and a smaller indent, for every line:
    // one pass with a stack of lines still waiting for theirs.
    nextShallower_.assign(n, n);
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < n; ++i) {
      if (indent_[i] < 0) continue;
      while (!waiting.empty() && indent_[waiting.back()] > indent_[i]) {
        nextShallower_[waiting.back()] = i;
        waiting.pop_back();
      }
      waiting.push_back(i);
    }
  }

  bool isCode(std::size_t i) const { return !trimmed_[i].empty() && !startsWith(trimmed_[i], "--"); }

  // The end of a function body opened on line e, in this pass's own
  // indents (tabs count).
  std::size_t bodyEnd(std::size_t e) const {
    for (std::size_t j = e + 1; j < lines_.size(); ++j) {
      if (indent_[j] < 0) continue;
      if (indent_[j] < indent_[e]) return j;
      if (indent_[j] == indent_[e]) {
        const std::string_view t = trimmed_[j];
        if (t == "end" || startsWith(t, "end)") || startsWith(t, "end,") || startsWith(t, "end;")) return j;
      }
    }
    return lines_.size();
  }

  SmartLocalBinding& add(std::string_view name, std::size_t decl) {
    SmartLocalBinding& b = bindings_.emplace_back();
    b.id = bindings_.size() - 1;
    b.name = std::string(name);
    b.declLine = b.scopeStart = decl;
    b.indent = indent_[decl];
    byName_[b.name].push_back(b.id);
    return b;
  }

  void collectBindings() {
    for (std::size_t e = 0; e < lines_.size(); ++e) {
      if (!isCode(e)) continue;
      const std::string_view t = trimmed_[e];
      if (t.find("function") != std::string_view::npos) collectParams(e, t);
      if (depth_[e] != 0 || !startsWith(t, "local ")) continue;
      const std::string& line = lines_[e];
      LocalDeclaration d;
      if (readBareLocal(line, d)) {
        SmartLocalBinding& b = add(d.name, e);
        b.bare = true;
        b.scopeEnd = nextShallower_[e];
      } else if (readValueLocal(line, d)) {
        SmartLocalBinding& b = add(d.name, e);
        b.initExpr = text::trimLineText(d.value);
        b.scopeEnd = nextShallower_[e];
        if (const std::string_view annotation = text::trimLineText(d.type); !annotation.empty()) {
          types::InferredType parsed = types::parseAnnotationType(annotation);
          if (known(parsed)) b.fixedType = std::move(parsed);
        }
      }
    }
  }

  // The typed parameters of each function whose body the lines below are;
  // a body closed on its header's line holds no line below.
  void collectParams(std::size_t e, std::string_view t) {
    text::forEachFunctionHeader(t, [&](const text::FunctionHeader& h) {
      if (text::bodyStaysOpen(t, h)) collectList(e, text::trimLineText(h.params(t)));
    });
  }

  void collectList(std::size_t e, std::string_view list) {
    if (list.empty()) return;
    const std::size_t end = bodyEnd(e);
    for (std::string_view piece : splitTopLevel(list, ',')) {
      piece = text::trimLineText(piece);
      if (piece.empty() || piece == "...") continue;
      const std::size_t colon = piece.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = text::trimLineText(piece.substr(0, colon));
      if (!bytecode::isIdentBytes(name)) continue;
      types::InferredType parsed = types::parseAnnotationType(text::trimLineText(piece.substr(colon + 1)));
      if (!known(parsed)) continue;
      SmartLocalBinding& b = add(name, e);
      b.scopeStart = e + 1;
      b.scopeEnd = end;
      b.indent = indent_[e] + 4;
      b.fixedType = std::move(parsed);
    }
  }

  // The latest declaration whose scope holds the line. A name's bindings
  // come in line order and a scope never starts above its declaration, so
  // the search walks back from the last one declared at or above the line
  // and stops at the first that holds it.
  SmartLocalBinding* lookup(std::string_view name, std::size_t line) {
    const auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    const std::vector<std::size_t>& ids = it->second;
    const auto above =
        std::partition_point(ids.begin(), ids.end(), [&](std::size_t id) { return bindings_[id].declLine <= line; });
    for (auto at = above; at != ids.begin();) {
      SmartLocalBinding& b = bindings_[*--at];
      if (line >= b.scopeStart && line < b.scopeEnd) return &b;
    }
    return nullptr;
  }

  void collectAssignments() {
    for (std::size_t g = 0; g < lines_.size(); ++g) {
      if (depth_[g] != 0 || !isCode(g)) continue;
      const std::string_view t = trimmed_[g];
      if (startsWith(t, "local ") || startsWith(t, "return ")) continue;
      const AssignmentLine a = readAssignment(lines_[g]);
      if (a.shape != AssignShape::Plain || startsWith(a.value, "=") || a.value.ends_with(",")) continue;
      SmartLocalBinding* b = lookup(a.target, g);
      if (b != nullptr && b->declLine < g) b->assigns.push_back({g, a.value});
    }
  }

  void inferTypes() {
    // Only a bare local with assignments can be annotated.
    types_ = inferBindingTypes(
        bindings_, [this](std::string_view name, std::size_t line) { return lookup(name, line); }, detector_, false,
        [](const SmartLocalBinding& b) { return b.bare && !b.assigns.empty(); });
  }

  const text::Lines& lines_;
  const types::ExternalTypeDetector* detector_;
  std::vector<std::string_view> trimmed_;
  std::vector<std::ptrdiff_t> indent_;
  std::vector<long> depth_;
  std::vector<std::size_t> nextShallower_;
  std::vector<SmartLocalBinding> bindings_;
  std::unordered_map<std::string, std::vector<std::size_t>, text::TextHash, std::equal_to<>> byName_;
  std::vector<types::InferredType> types_;
};

}  // namespace

void annotateSmartLocals(text::LineDocument& document, const types::ExternalTypeDetector* detector) {
  if (detector == nullptr || document.size() == 0) return;
  std::vector<std::pair<std::size_t, std::string>> annotated = SmartLocals(document.lines(), detector).run();
  for (auto& [line, text] : annotated) text.insert(0, document[line]);
  document.setLines(std::move(annotated));
}

text::Lines annotateSmartLocals(text::Lines lines, const types::ExternalTypeDetector* detector) {
  if (detector == nullptr || lines.empty()) return lines;
  text::LineDocument document(std::move(lines));
  annotateSmartLocals(document, detector);
  return document.take();
}

}  // namespace mordwyn::decompiler::naming
