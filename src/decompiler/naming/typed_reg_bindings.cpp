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
#include "decompiler/naming/type_pass_patterns.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/declaration_text.h"
#include "decompiler/text/for_header.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

using expr_types::known;
types::InferredType anyType() { return types::InferredType{types::TypeKind::Any, false, {}}; }

// "name" or "name: T": the name and the annotation's type (any without one).
struct AnnotatedName {
  std::string_view name;
  types::InferredType type;
};
AnnotatedName readAnnotated(std::string_view piece) {
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return {text::trimLineText(piece), anyType()};
  types::InferredType parsed = types::parseAnnotationType(text::trimLineText(piece.substr(colon + 1)));
  if (!known(parsed)) parsed = anyType();
  return {text::trimLineText(piece.substr(0, colon)), std::move(parsed)};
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
    measure();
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
  // The depth in braces each line starts at: lines inside a table
  // constructor hold its entries, not statements.
  void measure() {
    const std::size_t n = lines_.size();
    depth_.resize(n);
    long depth = 0;
    for (std::size_t i = 0; i < n; ++i) {
      depth_[i] = depth;
      depth = std::max(0L, depth + netBraceDelta(lines_[i]));
    }
  }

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
    byName_[b.name].push_back(b.id);
    return b;
  }

  void collectLine(std::size_t m) {
    if (document_.passedOver(m)) return;
    const std::string_view t = document_.trimmed(m);
    const std::string& line = lines_[m];
    const std::ptrdiff_t indent = indentOf(m);
    const bool outside = depth_[m] == 0;
    const text::StatementKind kind = document_.kind(m);
    if (outside && kind == text::StatementKind::localFunction) {
      // The name as written before its "(": only an identifier is one.
      const std::string_view name = text::localFunctionName(t);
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
    const std::string_view rest = text::stripNativeAttr(t).rest;
    const std::size_t end = document_.blockEnd(m, indent);
    LocalDeclaration d;
    if (readValueLocal(line, d)) {
      TypedRegBinding& b = add(d.name, m, m, end, indent);
      b.initExpr = text::trimLineText(d.value);
      b.fixedType = fixedAnnotation(d.type);
      return;
    }
    std::string_view names = rest.substr(6);
    names = names.substr(0, names.find('='));
    if (names.find(',') == std::string_view::npos) {
      if (readBareTypedLocal(line, d)) {
        TypedRegBinding& b = add(d.name, m, m, end, indent);
        b.bare = true;
        b.fixedType = fixedAnnotation(d.type);
      }
      return;
    }
    for (std::string_view piece : splitCommas(names)) {
      AnnotatedName a = readAnnotated(piece);
      if (!bytecode::isIdentBytes(a.name)) continue;
      TypedRegBinding& b = add(a.name, m, m, end, indent);
      b.shadowOnly = true;
      b.fixedType = std::move(a.type);
    }
  }

  void collectParams(std::size_t m) {
    const std::string& line = lines_[m];
    const std::optional<text::FunctionHeader> header = text::openFunctionHeader(line);
    if (!header) return;
    const std::string_view list = text::trimLineText(header->params(line));
    if (list.empty()) return;
    const std::ptrdiff_t bodyIndent = indentOf(m) + 4;
    const std::size_t end = document_.blockEnd(m, bodyIndent);
    for (std::string_view piece : splitTopLevel(list, ',')) {
      piece = text::trimLineText(piece);
      if (piece.empty() || piece == "..." || piece == "_") continue;
      AnnotatedName a = readAnnotated(piece);
      if (!bytecode::isIdentBytes(a.name)) continue;
      TypedRegBinding& b = add(a.name, m, m + 1, end, bodyIndent);
      b.isParam = true;
      b.fixedType = std::move(a.type);
    }
  }

  void collectLoop(std::size_t m) {
    if (!text::readForHeader(document_.trimmed(m), forHeader_)) return;
    // A header over several lines: the variables hold from the line after
    // its last one; the lines between are its range.
    const std::size_t last = forHeader_.closed ? m : document_.headerLastLine(m);
    if (last == m && !forHeader_.closed) return;
    const std::ptrdiff_t bodyIndent = indentOf(m) + 4;
    const std::size_t bodyEnd = document_.blockEnd(last, bodyIndent);
    for (const std::string_view v : forHeader_.variables) {
      TypedRegBinding& b = add(v, m, last + 1, bodyEnd, bodyIndent);
      b.shadowOnly = true;
      b.fixedType = forHeader_.generic() ? anyType() : types::InferredType{types::TypeKind::Number, false, {}};
    }
  }

  // The latest declaration above the line whose scope holds it. A name's
  // bindings come in line order, so the search walks back from the last one
  // declared above the line and stops at the first that holds it.
  TypedRegBinding* lookup(std::string_view name, std::size_t line) {
    const std::vector<std::size_t>* found = idsOf(name);
    if (found == nullptr) return nullptr;
    const std::vector<std::size_t>& ids = *found;
    const auto above = std::partition_point(ids.begin(), ids.end(),
                                            [&](std::size_t id) { return out_.list[id].declLine < line; });
    for (auto at = above; at != ids.begin();) {
      TypedRegBinding& b = out_.list[*--at];
      if (line >= b.scopeStart && line < b.scopeEnd) return &b;
    }
    return nullptr;
  }

  // The bindings of a name. Runs of assignments and values read a few
  // names over and over, so the last two found are tried before the map
  // (its keys and lists stay where they are while bindings are added).
  const std::vector<std::size_t>* idsOf(std::string_view name) {
    for (const RecentName& r : recent_)
      if (r.ids != nullptr && r.name == name) return r.ids;
    const auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    recent_[1] = recent_[0];
    recent_[0] = {it->first, &it->second};
    return &it->second;
  }

  void collectAssignments() {
    for (std::size_t e = 0; e < lines_.size(); ++e) {
      // Declarations and returns assign nothing.
      if (depth_[e] != 0 || document_.passedOver(e)) continue;
      const text::StatementKind kind = document_.kind(e);
      if (kind == text::StatementKind::local || kind == text::StatementKind::localFunction ||
          kind == text::StatementKind::returnLine)
        continue;
      const AssignmentLine a = readAssignment(lines_[e]);
      switch (a.shape) {
        case AssignShape::None: break;
        case AssignShape::Compound:
          if (TypedRegBinding* b = lookup(a.target, e)) {
            // "x ..= v" makes a string whatever v is; "x op= v" reads as "x op (v)".
            if (a.op == "..=") {
              b->assigns.push_back({e, "\"\""});
              break;
            }
            const std::string_view op = a.op.substr(0, a.op.size() - 1);
            std::string& rhs = out_.texts.emplace_back();
            rhs.reserve(a.target.size() + op.size() + a.value.size() + 5);
            rhs.append(a.target).append(" ").append(op).append(" (").append(a.value).append(")");
            b->assigns.push_back({e, rhs});
          }
          break;
        case AssignShape::Multi:
          for (std::string_view n : splitCommas(a.target))
            if (TypedRegBinding* b = lookup(n, e)) b->hasUnknownAssign = true;
          break;
        case AssignShape::Plain:
          if (startsWith(a.value, "=") || a.value.ends_with(",")) break;
          if (TypedRegBinding* b = lookup(a.target, e)) b->assigns.push_back({e, a.value});
          break;
      }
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
  std::vector<long> depth_;
  text::ForHeader forHeader_;  // storage reused by collectLoop
  TypedRegBindings out_;
  std::unordered_map<std::string, std::vector<std::size_t>, text::TextHash, std::equal_to<>> byName_;
  struct RecentName {
    std::string_view name;
    const std::vector<std::size_t>* ids = nullptr;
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
