// The Luau text of constants and of the operands that name globals,
// methods, imports and fields.
#include <cstdint>
#include <string>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/literal_text.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/closure_captures.h"
#include "decompiler/function/emitter.h"

namespace mordwyn::decompiler {

namespace {

// The constant-index fields of an import path word, first name first.
std::uint32_t importId(std::uint32_t path, int which) { return (path >> (20 - 10 * which)) & 1023; }

}  // namespace

Result<const Constant*> Emitter::constant(std::int64_t index, const Proto& p) const {
  return protoConstant(p, index);
}

Result<std::string_view> Emitter::stringConstant(std::int64_t index, const Proto& p) const {
  MORDWYN_ASSIGN_OR_RETURN(const Constant* k, constant(index, p));
  const auto* s = std::get_if<StringConstant>(k);
  if (s == nullptr) return Error::decompile(format("Expected string constant at index %lld", static_cast<long long>(index)));
  return s->Value;
}

Result<std::string> Emitter::globalName(std::int64_t index, const Proto& p) const {
  MORDWYN_ASSIGN_OR_RETURN(std::string_view name, stringConstant(index, p));
  if (!isIdentifier(name)) return Error::decompile("Global name is not a Luau identifier");
  return std::string(name);
}

Result<std::string> Emitter::methodName(const Proto& p, const Instruction& ins) const {
  const std::int64_t index = ins.Op == op::NAMECALLUDATA ? (ins.Aux & 0xFFFF) : ins.Aux;
  MORDWYN_ASSIGN_OR_RETURN(std::string_view name, stringConstant(index, p));
  if (!isIdentifier(name)) return Error::decompile("Method name is not a Luau identifier");
  return std::string(name);
}

Result<std::string> Emitter::literal(std::int64_t index, const Proto& p) const {
  MORDWYN_ASSIGN_OR_RETURN(const Constant* k, constant(index, p));
  if (const auto* n = std::get_if<NumberConstant>(k)) return numberLiteral(n->Value);
  if (const auto* b = std::get_if<BoolConstant>(k)) return std::string(b->Value ? "true" : "false");
  if (const auto* s = std::get_if<StringConstant>(k)) return quoteBytes(s->Value);
  if (std::holds_alternative<NilConstant>(*k)) return std::string("nil");
  if (const auto* v = std::get_if<VectorConstant>(k)) {
    // The record always holds four components; the count is checked in case it ever varies.
    if (std::size(v->Components) != 4)
      return Error::decompile("Vector constant must have four serialized components");
    const auto& c = v->Components;
    if (c[3] == 0)
      return "Vector3.new(" + numberLiteral(c[0]) + ", " + numberLiteral(c[1]) + ", " + numberLiteral(c[2]) + ")";
    return "vector.create(" + numberLiteral(c[0]) + ", " + numberLiteral(c[1]) + ", " + numberLiteral(c[2]) + ", " +
           numberLiteral(c[3]) + ")";
  }
  return Error::decompile("Nonliteral constant used as a literal");
}

Result<std::string> Emitter::loadExpression(const Proto& p, const Instruction& ins) const {
  if (ins.Op == op::GETGLOBAL) return globalName(ins.Aux, p);
  const std::uint32_t path = ins.Aux;
  const int n = static_cast<int>(path >> 30);
  if (n == 0) return Error::decompile("Invalid import path length");
  MORDWYN_ASSIGN_OR_RETURN(const Constant* k, constant(ins.D, p));
  const auto* import = std::get_if<ImportConstant>(k);
  // Only the count and the ids it covers have to agree.
  const std::uint32_t used = ~std::uint32_t{0} << (30 - 10 * n);
  if (import == nullptr || ((import->Path ^ path) & used) != 0)
    return Error::decompile("GETIMPORT disagrees with its import constant");
  MORDWYN_ASSIGN_OR_RETURN(std::string text, globalName(importId(path, 0), p));
  for (int i = 1; i < n; ++i) {
    MORDWYN_ASSIGN_OR_RETURN(std::string_view key, stringConstant(importId(path, i), p));
    text += formatFieldSuffix(key);
  }
  return text;
}

Result<std::string> Emitter::fieldSuffix(const Proto& p, const Instruction& ins) const {
  const bool udata = ins.Name.find("UDATA") != std::string_view::npos;
  const std::int64_t index = udata ? (ins.Aux & 0xFFFF) : ins.Aux;
  MORDWYN_ASSIGN_OR_RETURN(std::string_view key, stringConstant(index, p));
  return formatFieldSuffix(key);
}

}  // namespace mordwyn::decompiler
