#include "decompiler/naming/typed_reg_bindings.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/binding_type_rounds.h"
#include "decompiler/naming/expr_text_scan.h"
#include "decompiler/naming/expr_text_types.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/reach_tree.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

using expr_types::known;
types::InferredType anyType() { return types::InferredType{types::TypeKind::Any, false, {}}; }

// A listed name's annotated type: any without an annotation or for one not
// understood.
types::InferredType annotatedOrAny(const text::ListedName& item) {
  if (item.annotation.empty()) return anyType();
  types::InferredType parsed = types::parseAnnotationType(item.annotation);
  return known(parsed) ? parsed : anyType();
}

types::InferredType fixedAnnotation(std::string_view annotation) {
  annotation = text::trimLineText(annotation);
  if (annotation.empty()) return {};
  types::InferredType parsed = types::parseAnnotationType(annotation);
  return known(parsed) ? parsed : types::InferredType{};
}

class BindingCollector {
 public:
  BindingCollector(const text::LineDocument& document, const types::ExternalTypeDetector* detector,
                   TypedBindingTypes which)
      : document_(document), lines_(document.lines()), detector_(detector), which_(which) {}

  TypedRegBindings run() {
    for (std::size_t m = 0; m < lines_.size(); ++m) collectLine(m);
    if (out_.list.empty()) return {};
    collectAssignments();
    // Types are read only for the bindings that may be renamed.
    const auto renamable = [&](const TypedRegBinding& b) { return mayBeRenamed(b, document_.prefix()); };
    if (which_ == TypedBindingTypes::whenRenamable && std::none_of(out_.list.begin(), out_.list.end(), renamable)) {
      for (const TypedRegBinding& b : out_.list) out_.types.push_back(b.fixedType);
      return std::move(out_);
    }
    inferTypes();
    return std::move(out_);
  }

 private:
  // Lines inside a table constructor hold its entries, not statements.
  bool outsideBraces(std::size_t m) const { return document_.braceDepth(m) == 0; }

  std::ptrdiff_t indentOf(std::size_t m) const { return static_cast<std::ptrdiff_t>(document_.indent(m)); }

  TypedRegBinding& add(std::string_view name, std::size_t decl, std::size_t start, std::size_t end,
                       std::ptrdiff_t indent) {
    TypedRegBinding& b = out_.list.emplace_back();
    b.id = out_.list.size() - 1;
    b.name = std::string(name);
    b.declLine = decl;
    b.scopeStart = start;
    b.scopeEnd = end;
    b.indent = indent;
    byName_[b.name].ids.push_back(b.id);
    return b;
  }

  void collectLine(std::size_t m) {
    if (document_.passedOver(m)) return;
    const std::string& line = lines_[m];
    const std::ptrdiff_t indent = indentOf(m);
    const bool outside = outsideBraces(m);
    const text::StatementKind kind = document_.kind(m);
    if (outside && kind == text::StatementKind::localFunction) {
      // The name as written before its "(": only an identifier is one.
      const std::string_view name = document_.localFunctionName(m);
      if (bytecode::isIdentBytes(name)) {
        TypedRegBinding& b = add(name, m, m, document_.blockEnd(m, indent), indent);
        b.isLocalFunc = true;
        b.fixedType = types::InferredType{types::TypeKind::Function, false, {}};
      }
    }
    if (document_.functionHeader(m)) collectParams(m);
    if (!outside) return;
    if (kind == text::StatementKind::forHeader) {
      collectLoop(m);
      return;
    }
    if (kind != text::StatementKind::local) return;
    const text::Statement& local = document_.statement(m);
    const std::size_t end = document_.blockEnd(m, indent);
    if (text::listedCount(line, local) == 1) {
      text::ListedName d;
      document_.forEachListed(m, [&d](const text::ListedName& item) { d = item; });
      if (!bytecode::isIdentBytes(d.name)) return;
      if (!local.hasValue()) {
        TypedRegBinding& b = add(d.name, m, m, end, indent);
        b.bare = true;
        b.fixedType = fixedAnnotation(d.annotation);
      } else if (!local.value.empty()) {
        TypedRegBinding& b = add(d.name, m, m, end, indent);
        b.initExpr = local.value.of(line);
        b.fixedType = fixedAnnotation(d.annotation);
      }
      return;
    }
    document_.forEachListed(m, [&](const text::ListedName& item) {
      if (!bytecode::isIdentBytes(item.name)) return;
      TypedRegBinding& b = add(item.name, m, m, end, indent);
      b.shadowOnly = true;
      b.fixedType = annotatedOrAny(item);
    });
  }

  void collectParams(std::size_t m) {
    const std::string& line = lines_[m];
    const std::optional<text::FunctionHeader> header = text::openFunctionHeader(line);
    if (!header) return;
    const text::TextSpan list{static_cast<std::uint32_t>(header->open + 1), static_cast<std::uint32_t>(header->close)};
    if (text::trimLineText(list.of(line)).empty()) return;
    const std::ptrdiff_t bodyIndent = indentOf(m) + 4;
    const std::size_t end = document_.blockEnd(m, bodyIndent);
    text::forEachParameter(line, list, [&](const text::ListedName& item) {
      if (item.name == "_" || !bytecode::isIdentBytes(item.name)) return;
      TypedRegBinding& b = add(item.name, m, m + 1, end, bodyIndent);
      b.isParam = true;
      b.fixedType = annotatedOrAny(item);
    });
  }

  void collectLoop(std::size_t m) {
    const text::Statement& header = document_.statement(m);
    if (header.loop == text::Statement::Loop::none) return;
    // A header over several lines: the variables hold from the line after
    // its last one; the lines between are its range.
    const std::size_t last = header.headerClosed ? m : document_.headerLastLine(m);
    if (last == m && !header.headerClosed) return;
    const std::ptrdiff_t bodyIndent = indentOf(m) + 4;
    const std::size_t bodyEnd = document_.blockEnd(last, bodyIndent);
    const bool generic = header.loop == text::Statement::Loop::generic;
    document_.forEachListed(m, [&](const text::ListedName& v) {
      TypedRegBinding& b = add(v.name, m, last + 1, bodyEnd, bodyIndent);
      b.shadowOnly = true;
      b.fixedType = generic ? anyType() : types::InferredType{types::TypeKind::Number, false, {}};
    });
  }

  // The latest declaration above the line whose scope holds it. A name's
  // bindings come in line order: the search takes the last one declared
  // above the line whose scope reaches past it (from a max tree of their
  // scope ends, made once the bindings are all in), until one has begun.
  TypedRegBinding* lookup(std::string_view name, std::size_t line) {
    NameBindings* found = bindingsOf(name);
    if (found == nullptr) return nullptr;
    const std::vector<std::size_t>& ids = found->ids;
    const auto above = std::partition_point(ids.begin(), ids.end(),
                                            [&](std::size_t id) { return out_.list[id].declLine < line; });
    if (found->reach.size() != ids.size()) {
      std::vector<std::size_t> ends;
      ends.reserve(ids.size());
      for (const std::size_t id : ids) ends.push_back(out_.list[id].scopeEnd);
      found->reach.build(ends);
    }
    for (std::size_t end = static_cast<std::size_t>(above - ids.begin());;) {
      const std::size_t k = found->reach.lastBefore(end, line);
      if (k == ReachTree::npos) return nullptr;
      TypedRegBinding& b = out_.list[ids[k]];
      if (line >= b.scopeStart) return &b;
      end = k;
    }
  }

  struct NameBindings {
    std::vector<std::size_t> ids;
    ReachTree reach;
  };

  // The bindings of a name. Runs of assignments and values read a few
  // names over and over, so the last two found are tried before the map
  // (its keys and lists stay where they are while bindings are added).
  NameBindings* bindingsOf(std::string_view name) {
    for (const RecentName& r : recent_)
      if (r.bindings != nullptr && r.name == name) return r.bindings;
    const auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    recent_[1] = recent_[0];
    recent_[0] = {it->first, &it->second};
    return &it->second;
  }

  void collectAssignments() {
    for (std::size_t e = 0; e < lines_.size(); ++e) {
      // Declarations and returns assign nothing.
      if (!outsideBraces(e) || document_.passedOver(e)) continue;
      const text::Statement& a = document_.statement(e);
      const std::string_view line = lines_[e];
      if (a.isCompound()) {
        const std::string_view target = a.head.of(line);
        const std::string_view value = a.value.of(line);
        if (value.empty() || !bytecode::isIdentBytes(target)) continue;
        TypedRegBinding* b = lookup(target, e);
        if (b == nullptr) continue;
        // "x ..= v" makes a string whatever v is; "x op= v" reads as "x op (v)".
        if (a.compound == text::CompoundOp::concat) {
          b->assigns.push_back({e, "\"\""});
          continue;
        }
        const std::string_view opText = text::compoundOpText(a.compound);
        const std::string_view op = opText.substr(0, opText.size() - 1);
        std::string& rhs = out_.texts.emplace_back();
        rhs.reserve(target.size() + op.size() + value.size() + 5);
        rhs.append(target).append(" ").append(op).append(" (").append(value).append(")");
        b->assigns.push_back({e, rhs});
        continue;
      }
      if (!a.isAssignment()) continue;
      const std::string_view head = a.head.of(line);
      if (bytecode::isIdentBytes(head)) {
        const std::string_view value = a.value.of(line);
        if (value.ends_with(",")) continue;
        if (TypedRegBinding* b = lookup(head, e)) b->assigns.push_back({e, value});
        continue;
      }
      // Several targets: each that is a name now holds a value not followed.
      bool names = true;
      document_.forEachListed(e, [&](const text::ListedName& n) { names = names && bytecode::isIdentBytes(n.name); });
      if (!names) continue;
      document_.forEachListed(e, [&](const text::ListedName& n) {
        if (TypedRegBinding* b = lookup(n.name, e)) b->hasUnknownAssign = true;
      });
    }
  }

  // All are typed: nearly every binding bears a generated name or is read
  // by one that does, so narrowing the set would cost more lookups than it
  // saves.
  void inferTypes() {
    out_.types = inferBindingTypes(
        out_.list, [this](std::string_view name, std::size_t line) { return lookup(name, line); }, detector_, true,
        [](const TypedRegBinding&) { return true; });
  }

  const text::LineDocument& document_;
  const text::Lines& lines_;
  const types::ExternalTypeDetector* detector_;
  TypedBindingTypes which_;
  TypedRegBindings out_;
  std::unordered_map<std::string, NameBindings, text::TextHash, std::equal_to<>> byName_;
  struct RecentName {
    std::string_view name;
    NameBindings* bindings = nullptr;
  };
  std::array<RecentName, 2> recent_{};
};

}  // namespace

bool mayBeRenamed(const TypedRegBinding& b, std::string_view prefix) {
  return !b.shadowOnly && text::isGeneratedRegName(b.name, prefix) && !(b.isParam && b.hasUnknownAssign);
}

TypedRegBindings collectTypedRegBindings(const text::LineDocument& document, const types::ExternalTypeDetector* detector,
                                         TypedBindingTypes which) {
  if (document.size() == 0 || document.prefix().empty()) return {};
  return BindingCollector(document, detector, which).run();
}

}  // namespace mordwyn::decompiler::naming
