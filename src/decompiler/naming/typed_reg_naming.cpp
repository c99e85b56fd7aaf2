/*
 * Gives register bindings names built from their inferred type and a number, then rewrites the
 * declaration and the uses that mean it. The bindings are collected once, before the first edit,
 * and renamed in line order. An edit replaces a line in its place, so the recorded line numbers
 * stay valid; the bindings' text views need not, and nothing here reads initExpr or assigns. A
 * binding's scope end is settled first, then its name, then its declaration line, and its uses
 * last, where replaceInScope leaves out inner variables of the same name.
 */
#include "decompiler/naming/typed_reg_naming.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/line_helpers_use.h"
#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/passes/shadow_ranges.h"
#include "decompiler/passes/shadow_ranges.h"
#include "decompiler/naming/shadowing_functions.h"
#include "decompiler/naming/typed_name_allocation.h"
#include "decompiler/naming/typed_reg_bindings.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/rebinding.h"
#include "decompiler/text/rhs_names.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

using namespace typed_name_allocation;

// Renames, within lines [from, to), the uses of oldName that no inner
// declaration of the same name shadows, over the lines that may hold it.
void replaceInScope(text::LineDocument& document, std::size_t from, std::size_t to, std::ptrdiff_t indent,
                    std::string_view oldName, std::string_view newName, const std::vector<std::size_t>& candidates);

// Holds references only, so the document and the bindings must outlive it. lines_ shows the
// current text, with the renames already made for earlier bindings.
class TypedRegRenamer {
 public:
  TypedRegRenamer(text::LineDocument& document, const TypedRegBindings& bindings)
      : document_(document),
        lines_(document.lines()),
        prefix_(document.prefix()),
        bindings_(bindings) {}

  void run() {
    for (const TypedRegBinding& b : bindings_.list) renameBinding(b);
  }

 private:
  // Renames within the binding's scope, over the lines that may hold it.
  void scoped(std::size_t from, std::size_t to, const TypedRegBinding& b, std::string_view newName) {
    replaceInScope(document_, from, to, b.indent, b.name, newName, *document_.words().listOf(b.name));
  }

  // The new name, or "" when the binding keeps its name.
  std::string renameBinding(const TypedRegBinding& b) {
    if (!mayBeRenamed(b, prefix_)) return "";
    const std::string typePrefix = typeNamePrefix(bindings_.types[b.id]);
    if (typePrefix.empty()) return "";

    std::size_t scopeEnd = std::min(b.scopeEnd, lines_.size());
    std::ptrdiff_t redeclaring = -1;
    if (!b.isParam) {
      // A redeclaration at the binding's own level ends its scope; the value
      // of a local one still reads the old variable.
      const std::size_t from =
          b.isLocalFunc ? b.declLine + 1 : document_.statementEnd(b.declLine, static_cast<std::size_t>(b.indent));
      const std::size_t j =
          document_.locals().firstAt(b.name, static_cast<std::size_t>(b.indent), from, scopeEnd, true);
      if (j != text::LocalDeclarations::none) {
        scopeEnd = j;
        // Without "=" the redeclaration has no value that could read the old variable.
        if (document_.kind(j) == text::StatementKind::local && contains(lines_[j], "="))
          redeclaring = static_cast<std::ptrdiff_t>(j);
      }
    }
    // Takes the shortened scopeEnd, so a name used only after the redeclaration does not block a
    // number.
    const std::string newName =
        typed_name_allocation::allocTypedRegName(typePrefix, names(), b.declLine, scopeEnd, b.indent, b.isParam, prefix_);
    if (newName.empty() || newName == b.name) return "";

    if (b.isParam) return renameParam(b, scopeEnd, newName) ? newName : "";
    const std::string& decl = lines_[b.declLine];
    if (b.isLocalFunc) {
      // The line must open exactly as the binding says, indent included; otherwise neither it nor
      // a use is renamed. What follows the name is copied unchanged: "local function r3(a)"
      // becomes "local function func0(a)".
      const std::string head = std::string(static_cast<std::size_t>(b.indent), ' ') + "local function " + b.name;
      if (!decl.starts_with(head)) return "";
      document_.setLine(b.declLine, std::string(static_cast<std::size_t>(b.indent), ' ') + "local function " + newName +
                                        decl.substr(head.size()));
      // A parameter of the same name owns the body; the uses after the
      // function still mean the function.
      scoped(std::max(b.declLine + 1, text::readRebinding(document_, b.declLine, b.name).parameterEnd), scopeEnd, b,
             newName);
    } else {
      const std::size_t eq = decl.find('=');
      std::size_t nameEnd = b.bare ? decl.size() : eq;
      if (!b.bare && eq == std::string::npos) return "";
      // Only the text before the annotation and the value may change. In "local r5: number = r5 +
      // 1" nameEnd stops at the colon, so the r5 on the right, an outer variable, keeps its name.
      // Without a colon find gives npos and min keeps the earlier end.
      nameEnd = std::min(nameEnd, decl.substr(0, nameEnd).find(':'));
      document_.setLine(b.declLine, passes::replaceIdentInLine(std::string_view(decl).substr(0, nameEnd), b.name, newName) +
                                        decl.substr(nameEnd));
      // A local is visible only after its whole statement, so the continuation lines of a
      // multi-line value are left out.
      scoped(document_.statementEnd(b.declLine, static_cast<std::size_t>(b.indent)), scopeEnd, b, newName);
    }
    if (redeclaring >= 0) renameRedeclaringValue(static_cast<std::size_t>(redeclaring), b, newName);
    return newName;
  }

  // The value of a same-level redeclaration still reads the variable, on
  // its own line and on the continuation lines of a multi-line value.
  // A function in the value whose parameter has the same name owns its
  // body, on this line and, when the body goes on below, down to its end.
  void renameRedeclaringValue(std::size_t line, const TypedRegBinding& b, std::string_view newName) {
    const text::Rebinding binding = text::readRebinding(document_, line, b.name);
    if (binding.outerFrom == text::Rebinding::npos) return;
    // The part before outerFrom declares the new variable and stays: "local r1 = r1 + 1" becomes
    // "local r1 = num0 + 1".
    document_.setLine(line, renameOutsideShadowingFunctionsFrom(lines_[line], binding.outerFrom, b.name, newName));
    scoped(std::max(line + 1, binding.parameterEnd), binding.outerEnd, b, newName);
  }

  // Returns false with nothing changed when the line has no open function header or its list lacks
  // the parameter.
  bool renameParam(const TypedRegBinding& b, std::size_t scopeEnd, std::string_view newName) {
    const std::string& header = lines_[b.declLine];
    const std::optional<text::FunctionHeader> list = text::openFunctionHeader(header);
    if (!list) return false;
    std::vector<std::string> pieces;
    bool replaced = false;
    // Only the part before the colon is compared, so a type named like the parameter is not
    // mistaken for it. The matching piece is rebuilt, as in "num0: number"; the others keep their
    // text.
    for (std::string_view piece : text::splitTopLevelCommas(list->params(header))) {
      const std::size_t colon = piece.find(':');
      const std::string_view name = text::trimLineText(piece.substr(0, colon));
      const std::string_view annotation =
          colon == std::string_view::npos ? std::string_view() : text::trimLineText(piece.substr(colon + 1));
      if (!replaced && name == b.name) {
        replaced = true;
        pieces.push_back(std::string(newName) + (annotation.empty() ? "" : ": " + std::string(annotation)));
      } else {
        pieces.emplace_back(piece);
      }
    }
    if (!replaced) return false;
    document_.setLine(b.declLine, withParams(header, *list, pieces));
    scoped(b.scopeStart, scopeEnd, b, newName);
    return true;
  }

  text::LineDocument& document_;
  const text::Lines& lines_;
  std::string_view prefix_;
  const TypedRegBindings& bindings_;
  // Built at the first name allocation: no line is renamed before it.
  NumberedNames& names() {
    if (!names_) names_.emplace(document_);
    return *names_;
  }
  std::optional<NumberedNames> names_;
};

}  // namespace

// Tries the enum form, then the table, then the name itself in lower camel case: "Enum.KeyCode"
// gives "keyCode". An empty result, for an empty name or one that yields no identifier, makes the
// binding keep its register name.
std::string namedTypePrefix(std::string_view name) {
  if (name.empty()) return "";
  if (name.starts_with("Enum.")) {
    const std::string_view rest = name.substr(5);
    if (!rest.empty()) {
      std::string camel = text::lowerCamel(rest);
      if (bytecode::isIdentBytes(camel)) return camel;
    }
    return "enum";
  }
  struct Fixed {
    std::string_view name, prefix;
  };
  // Matched by the whole name, ahead of the camel case rule. Types may share a prefix, as Vector2
  // and Vector3 share "vec"; the number then tells the variables apart.
  static constexpr Fixed fixed[] = {
      {"Enum", "enum"},           {"EnumItem", "enum"},         {"UDim", "udim"},
      {"UDim2", "udim"},          {"CFrame", "cframe"},         {"Color3", "color"},
      {"BrickColor", "color"},    {"buffer", "buf"},            {"Region3", "region"},
      {"Region3int16", "region"}, {"Vector2", "vec"},           {"Vector3", "vec"},
      {"Vector2int16", "vec"},    {"Vector3int16", "vec"},      {"RBXScriptSignal", "signal"},
      {"RBXScriptConnection", "conn"},
  };
  for (const Fixed& f : fixed)
    if (name == f.name) return std::string(f.prefix);
  std::string camel = text::lowerCamel(name);
  return bytecode::isIdentBytes(camel) ? camel : std::string();
}

std::string typeNamePrefix(const types::InferredType& type) {
  switch (type.kind) {
    case types::TypeKind::Boolean: return "bool";
    case types::TypeKind::Number: return "num";
    case types::TypeKind::String: return "str";
    case types::TypeKind::Table: return "tbl";
    case types::TypeKind::Function: return "func";
    case types::TypeKind::Thread: return "thread";
    case types::TypeKind::Vector: return "vec";
    case types::TypeKind::Named: return namedTypePrefix(type.name);
    case types::TypeKind::None:
    case types::TypeKind::Nil:
    case types::TypeKind::Any: return "";
  }
  return "";
}

// Builds a NumberedNames for this single call; the renamer keeps one for its whole run instead.
std::string allocTypedRegName(std::string_view typePrefix, const text::LineDocument& document, std::size_t start,
                              std::size_t end, std::ptrdiff_t indent, bool isParam, std::string_view registerPrefix) {
  typed_name_allocation::NumberedNames names(document);
  return typed_name_allocation::allocTypedRegName(typePrefix, names, start, end, indent, isParam, registerPrefix);
}

namespace {

// Lines must come in ascending order: a declaration adds the range it owns to shadows, and the
// later lines in that range are then skipped.
void replaceInScope(text::LineDocument& document, std::size_t from, std::size_t to, std::ptrdiff_t indent,
                    std::string_view oldName, std::string_view newName, const std::vector<std::size_t>& candidates) {
  const text::Lines& lines = document.lines();
  passes::ShadowRanges shadows;
  to = std::min(to, lines.size());
  auto write = [&](std::size_t li, std::string text) { document.setLine(li, std::move(text)); };
  visitLines(&candidates, from, to, [&](std::size_t li) {
    const std::string& line = lines[li];
    if (shadows.contains(li) || !contains(line, oldName)) return true;
    // A local counts as inner only when it stands deeper than the binding. For bindings other than
    // parameters, renameBinding has already cut the range at a redeclaration on the same level.
    const bool deeper = static_cast<std::ptrdiff_t>(document.indent(li)) > indent;
    const text::Rebinding binding = text::readRebinding(document, li, oldName);
    // A local function is visible in its own body, so nothing from its name on reads the outer
    // variable and the line stays as it is.
    if (deeper && binding.declares == text::Declares::localFunction) {
      shadows.add(binding.scopeBegin, binding.scopeEnd);
      return true;
    }
    // A loop variable counts at any indent, since it lives in the loop's body and not at the level
    // of the "for" line.
    if ((deeper && binding.declares == text::Declares::local) || binding.declares == text::Declares::loopVariable) {
      // The value or the range still reads the outer variable; its
      // continuation lines are walked like any other line.
      shadows.add(li + 1, binding.parameterEnd);
      shadows.add(binding.scopeBegin, binding.scopeEnd);
      // With r1 renamed to num0, "for r1 = 1, r1 do" becomes "for r1 = 1, num0 do".
      write(li, renameOutsideShadowingFunctionsFrom(line, binding.outerFrom, oldName, newName));
      return true;
    }
    // A function on this line has a parameter of this name, which owns the body up to
    // parameterEnd; only the text outside that function changes.
    if (binding.parameter) {
      shadows.add(li + 1, binding.parameterEnd);
      write(li, renameOutsideShadowingFunctions(line, oldName, newName));
      return true;
    }
    write(li, passes::replaceIdentInLine(line, oldName, newName));
    return true;
  });
}

}  // namespace

void renameTypedRegisters(text::LineDocument& document, const types::ExternalTypeDetector* detector) {
  if (document.size() == 0 || document.prefix().empty()) return;
  // whenRenamable spares the type inference when no binding could take a new name.
  const TypedRegBindings bindings = collectTypedRegBindings(document, detector, TypedBindingTypes::whenRenamable);
  if (!bindings.list.empty()) TypedRegRenamer(document, bindings).run();
}

text::Lines renameTypedRegisters(text::Lines lines, std::string_view prefix, const types::ExternalTypeDetector* detector) {
  if (lines.empty() || prefix.empty()) return lines;
  text::LineDocument document(std::move(lines), prefix);
  renameTypedRegisters(document, detector);
  return document.take();
}

}  // namespace mordwyn::decompiler::naming
