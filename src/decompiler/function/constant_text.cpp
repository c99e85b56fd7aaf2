// The Luau text of constants and of the operands that name globals,
// methods, imports and fields.
#include <cstdint>
#include <string>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/literal_text.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/closure_captures.h"
#include "decompiler/function/emitter.h"

namespace mordwyn::decompiler::function {

namespace {

// The constant-index fields of an import path word, first name first.
std::uint32_t importId(std::uint32_t path, int which) { return (path >> (20 - 10 * which)) & 1023; }

}  // namespace

// Every constant lookup in the methods below ends here, directly or through stringConstant, so a
// failed lookup reaches their callers as an error Result.
Result<const bytecode::Constant*> Emitter::constant(std::int64_t index, const bytecode::Proto& p) const {
  return flow::protoConstant(p, index);
}

// The result is a view of the constant's bytes, not a copy, so it must not outlive the bytecode;
// globalName and methodName copy it into a string before returning.
Result<std::string_view> Emitter::stringConstant(std::int64_t index, const bytecode::Proto& p) const {
  MORDWYN_ASSIGN_OR_RETURN(const bytecode::Constant* k, constant(index, p));
  const auto* s = std::get_if<bytecode::StringConstant>(k);
  if (s == nullptr) return Error::decompile(format("Expected string constant at index %lld", static_cast<long long>(index)));
  return s->value;
}

Result<std::string> Emitter::globalName(std::int64_t index, const bytecode::Proto& p) const {
  MORDWYN_ASSIGN_OR_RETURN(std::string_view name, stringConstant(index, p));
  // A string constant can hold any bytes, but a global is written bare in Luau, so a name such as
  // "a b" has to fail here instead of yielding text that does not parse.
  if (!bytecode::isIdentifier(name)) return Error::decompile("Global name is not a Luau identifier");
  return std::string(name);
}

Result<std::string> Emitter::methodName(const bytecode::Proto& p, const bytecode::Instruction& ins) const {
  // NAMECALLUDATA keeps the index in the low 16 bits of aux: 0x00030005 names constant 5. Without
  // the mask the upper bits would become part of the index.
  const std::int64_t index = ins.op == bytecode::op::NAMECALLUDATA ? (ins.aux & 0xFFFF) : ins.aux;
  MORDWYN_ASSIGN_OR_RETURN(std::string_view name, stringConstant(index, p));
  if (!bytecode::isIdentifier(name)) return Error::decompile("Method name is not a Luau identifier");
  return std::string(name);
}

Result<std::string> Emitter::literal(std::int64_t index, const bytecode::Proto& p) const {
  MORDWYN_ASSIGN_OR_RETURN(const bytecode::Constant* k, constant(index, p));
  if (const auto* n = std::get_if<bytecode::NumberConstant>(k)) return bytecode::numberLiteral(n->value);
  if (const auto* b = std::get_if<bytecode::BoolConstant>(k)) return std::string(b->value ? "true" : "false");
  if (const auto* s = std::get_if<bytecode::StringConstant>(k)) return bytecode::quoteBytes(s->value);
  if (std::holds_alternative<bytecode::NilConstant>(*k)) return std::string("nil");
  if (const auto* v = std::get_if<bytecode::VectorConstant>(k)) {
    // The record always holds four components; the count is checked in case it ever varies.
    if (std::size(v->components) != 4)
      return Error::decompile("Vector constant must have four serialized components");
    const auto& c = v->components;
    // The three-argument form has no place for a fourth component, so it is used only when that is
    // zero: 1, 2, 3, 0 gives Vector3.new(1, 2, 3), while 1, 2, 3, 4 needs vector.create.
    if (c[3] == 0)
      return "Vector3.new(" + bytecode::numberLiteral(c[0]) + ", " + bytecode::numberLiteral(c[1]) + ", " + bytecode::numberLiteral(c[2]) + ")";
    return "vector.create(" + bytecode::numberLiteral(c[0]) + ", " + bytecode::numberLiteral(c[1]) + ", " + bytecode::numberLiteral(c[2]) + ", " +
           bytecode::numberLiteral(c[3]) + ")";
  }
  // An import constant ends here, for example; loadExpression produces the text for those.
  return Error::decompile("Nonliteral constant used as a literal");
}

Result<std::string> Emitter::loadExpression(const bytecode::Proto& p, const bytecode::Instruction& ins) const {
  if (ins.op == bytecode::op::GETGLOBAL) return globalName(ins.aux, p);
  const std::uint32_t path = ins.aux;
  // The top two bits count the names and three ten-bit ids follow: 0x80100800 has n = 2 with ids 1
  // and 2. The path is unsigned, so the shift brings in no sign bits.
  const int n = static_cast<int>(path >> 30);
  if (n == 0) return Error::decompile("Invalid import path length");
  MORDWYN_ASSIGN_OR_RETURN(const bytecode::Constant* k, constant(ins.d, p));
  const auto* import = std::get_if<bytecode::ImportConstant>(k);
  // Only the count and the ids it covers have to agree.
  const std::uint32_t used = ~std::uint32_t{0} << (30 - 10 * n);
  // For n = 2 the mask clears the low ten bits, so a differing third id is accepted. The null test
  // must stay first, as it guards the dereference.
  if (import == nullptr || ((import->path ^ path) & used) != 0)
    return Error::decompile("GETIMPORT disagrees with its import constant");
  // Only the root is a global and must be an identifier; later names are fields and go through
  // formatFieldSuffix.
  MORDWYN_ASSIGN_OR_RETURN(std::string text, globalName(importId(path, 0), p));
  for (int i = 1; i < n; ++i) {
    MORDWYN_ASSIGN_OR_RETURN(std::string_view key, stringConstant(importId(path, i), p));
    text += bytecode::formatFieldSuffix(key);
  }
  return text;
}

Result<std::string> Emitter::fieldSuffix(const bytecode::Proto& p, const bytecode::Instruction& ins) const {
  // Matching on the opcode's name covers each UDATA variant without listing them, so this depends
  // on how the names are spelled.
  const bool udata = ins.name.find("UDATA") != std::string_view::npos;
  const std::int64_t index = udata ? (ins.aux & 0xFFFF) : ins.aux;
  MORDWYN_ASSIGN_OR_RETURN(std::string_view key, stringConstant(index, p));
  return bytecode::formatFieldSuffix(key);
}

}  // namespace mordwyn::decompiler::function
