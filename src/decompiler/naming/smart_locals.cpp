#include "decompiler/naming/smart_locals.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/binding_type_rounds.h"
#include "decompiler/naming/expr_text_types.h"
#include "decompiler/naming/naming_lines.h"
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
    bool anyBare = false;
    for (std::size_t e = 0; e < lines_.size() && !anyBare; ++e) anyBare = bareLocal(e).has_value();
    if (!anyBare) return {};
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
  // A local inside a table constructor's function value is no statement of
  // the chunk's blocks.
  bool outsideBraces(std::size_t i) const { return document_.braceDepth(i) == 0; }

  // The one name of a local statement on line e, an identifier, when the
  // statement declares no other.
  std::optional<text::ListedName> onlyLocal(std::size_t e) const {
    const text::Statement& s = document_.statement(e);
    if (!s.isLocal() || text::listedCount(lines_[e], s) != 1) return std::nullopt;
    text::ListedName d;
    document_.forEachListed(e, [&d](const text::ListedName& item) { d = item; });
    if (!bytecode::isIdentBytes(d.name)) return std::nullopt;
    return d;
  }
  // "local x": one name, no annotation, no value.
  std::optional<text::ListedName> bareLocal(std::size_t e) const {
    std::optional<text::ListedName> d = onlyLocal(e);
    if (!d || document_.statement(e).hasValue() || d->span.end != document_.statement(e).head.end ||
        !d->annotation.empty())
      return std::nullopt;
    return d;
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
      if (!outsideBraces(e)) continue;
      if (const std::optional<text::ListedName> d = bareLocal(e)) {
        SmartLocalBinding& b = add(d->name, e);
        b.bare = true;
        b.scopeEnd = scopeEnd(e);
        continue;
      }
      const std::optional<text::ListedName> d = onlyLocal(e);
      const text::Statement& s = document_.statement(e);
      if (!d || !s.hasValue() || s.value.empty()) continue;
      SmartLocalBinding& b = add(d->name, e);
      b.initExpr = s.value.of(lines_[e]);
      b.scopeEnd = scopeEnd(e);
      if (!d->annotation.empty()) {
        types::InferredType parsed = types::parseAnnotationType(d->annotation);
        if (known(parsed)) b.fixedType = std::move(parsed);
      }
    }
  }

  // The typed parameters of each function whose body the lines below are;
  // a body closed on its header's line holds no line below.
  void collectParams(std::size_t e, std::string_view t) {
    text::forEachFunctionHeader(t, [&](const text::FunctionHeader& h) {
      if (text::bodyStaysOpen(t, h)) collectList(e, t, h);
    });
  }

  void collectList(std::size_t e, std::string_view t, const text::FunctionHeader& h) {
    const text::TextSpan list{static_cast<std::uint32_t>(h.open + 1), static_cast<std::uint32_t>(h.close)};
    std::size_t end = 0;
    text::forEachParameter(t, list, [&](const text::ListedName& item) {
      if (item.annotation.empty() || !bytecode::isIdentBytes(item.name)) return;
      types::InferredType parsed = types::parseAnnotationType(item.annotation);
      if (!known(parsed)) return;
      if (end == 0) end = bodyEnd(e);
      SmartLocalBinding& b = add(item.name, e);
      b.scopeStart = e + 1;
      b.scopeEnd = end;
      b.indent = indentOf(e) + 4;
      b.fixedType = std::move(parsed);
    });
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
      if (!outsideBraces(g) || !isCode(g)) continue;
      const text::Statement& a = document_.statement(g);
      if (!a.isAssignment()) continue;
      const std::string_view target = a.head.of(lines_[g]);
      const std::string_view value = a.value.of(lines_[g]);
      if (!bytecode::isIdentBytes(target) || value.ends_with(",")) continue;
      SmartLocalBinding* b = lookup(target, g);
      if (b != nullptr && b->declLine < g) b->assigns.push_back({g, value});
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
