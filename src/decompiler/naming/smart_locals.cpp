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
#include "decompiler/naming/type_pass_patterns.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/line_document.h"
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

using expr_types::known;

class SmartLocals {
 public:
  SmartLocals(const text::LineDocument& document, const types::ExternalTypeDetector* detector)
      : document_(document), lines_(document.lines()), detector_(detector) {}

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
  // Brace depth at the start of each line: a local inside a table
  // constructor's function value is no statement of the chunk's blocks.
  void measure() {
    depth_.resize(lines_.size());
    long depth = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      depth_[i] = depth;
      depth = std::max(0L, depth + netBraceDelta(lines_[i]));
    }
  }

  bool isCode(std::size_t i) const { return !document_.passedOver(i); }

  std::ptrdiff_t indentOf(std::size_t i) const { return static_cast<std::ptrdiff_t>(document_.indent(i)); }
  // The end of a function body opened on line e.
  std::size_t bodyEnd(std::size_t e) const { return document_.blockEnd(e, indentOf(e) + 4); }
  // The end of the scope of a local declared on line e.
  std::size_t scopeEnd(std::size_t e) const { return document_.blockEnd(e, indentOf(e)); }

  SmartLocalBinding& add(std::string_view name, std::size_t decl) {
    SmartLocalBinding& b = bindings_.emplace_back();
    b.id = bindings_.size() - 1;
    b.name = std::string(name);
    b.declLine = b.scopeStart = decl;
    b.indent = indentOf(decl);
    byName_[b.name].push_back(b.id);
    return b;
  }

  void collectBindings() {
    for (std::size_t e = 0; e < lines_.size(); ++e) {
      if (!isCode(e)) continue;
      const std::string_view t = document_.trimmed(e);
      if (document_.functionHeader(e)) collectParams(e, t);
      if (depth_[e] != 0 || !startsWith(t, "local ")) continue;
      const std::string& line = lines_[e];
      LocalDeclaration d;
      if (readBareLocal(line, d)) {
        SmartLocalBinding& b = add(d.name, e);
        b.bare = true;
        b.scopeEnd = scopeEnd(e);
      } else if (readValueLocal(line, d)) {
        SmartLocalBinding& b = add(d.name, e);
        b.initExpr = text::trimLineText(d.value);
        b.scopeEnd = scopeEnd(e);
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
      b.indent = indentOf(e) + 4;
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
      const std::string_view t = document_.trimmed(g);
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

  const text::LineDocument& document_;
  const text::Lines& lines_;
  const types::ExternalTypeDetector* detector_;
  std::vector<long> depth_;
  std::vector<SmartLocalBinding> bindings_;
  std::unordered_map<std::string, std::vector<std::size_t>, text::TextHash, std::equal_to<>> byName_;
  std::vector<types::InferredType> types_;
};

}  // namespace

void annotateSmartLocals(text::LineDocument& document, const types::ExternalTypeDetector* detector) {
  if (detector == nullptr || document.size() == 0) return;
  std::vector<std::pair<std::size_t, std::string>> annotated = SmartLocals(document, detector).run();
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
