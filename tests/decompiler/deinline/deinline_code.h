// Small bytecode for optimisation-level and de-inlining tests, written as
// code words.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/flow/facts_code.h"

namespace mordwyn::testing {

using decompiler::bytecode::Constant;

// Words: the instruction followed by its AUX word.
inline std::vector<std::uint32_t> withAux(std::uint32_t word, std::uint32_t aux) { return {word, aux}; }

// Concatenates code fragments.
inline std::vector<std::uint32_t> code(std::initializer_list<std::vector<std::uint32_t>> parts) {
  std::vector<std::uint32_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline std::vector<std::uint32_t> w(std::uint32_t word) { return {word}; }

// The path word of GETIMPORT for constant indexes (one to three names).
inline std::uint32_t importWord(std::vector<std::uint32_t> ids) {
  std::uint32_t path = static_cast<std::uint32_t>(ids.size()) << 30;
  for (std::size_t i = 0; i < ids.size(); ++i) path |= (ids[i] & 1023u) << (20 - 10 * i);
  return path;
}

inline Constant str(std::string_view s) { return decompiler::bytecode::StringConstant{s}; }
inline Constant num(double v) { return decompiler::bytecode::NumberConstant{v}; }

// GETIMPORT into `reg` of the names at constant indexes `ids`; the import
// constant itself sits at `importIndex`.
inline std::vector<std::uint32_t> getImport(int reg, int importIndex, std::vector<std::uint32_t> ids) {
  return withAux(ad(op::GETIMPORT, reg, importIndex), importWord(std::move(ids)));
}
inline std::vector<std::uint32_t> getGlobal(int reg, std::uint32_t nameIndex) {
  return withAux(abc(op::GETGLOBAL, reg), nameIndex);
}
inline std::vector<std::uint32_t> setGlobal(int reg, std::uint32_t nameIndex) {
  return withAux(abc(op::SETGLOBAL, reg), nameIndex);
}
inline std::uint32_t ret0() { return abc(op::RETURN, 0, 1); }

}  // namespace mordwyn::testing
