// Small Value makers shared by the expression tests.
#pragma once

#include <string>

#include "decompiler/expr/constant_folding.h"
#include "decompiler/expr/value.h"

namespace mordwyn::decompiler::exprtest {

// A register name: precedence 10, reads reg.
inline Value reg(std::string name, int r) {
  Value v = newValue(std::move(name), kPrecName);
  v.Regs = maskBit(r);
  return v;
}

// A register name on a source line.
inline Value regAt(std::string name, int r, int line) {
  Value v = reg(std::move(name), r);
  v.stampLine(line);
  return v;
}

// A call with a side effect at pc.
inline Value call(std::string text, int pc) {
  Value v = newValue(std::move(text), kPrecName);
  v.Effects = {pc};
  v.Call = true;
  return v;
}

inline Value lit(std::string text) { return literalValue(std::move(text)); }

// Any expression text at a given precedence that reads register r.
inline Value expr(std::string text, int prec, int r = 0) {
  Value v = newValue(std::move(text), prec);
  v.Regs = maskBit(r);
  return v;
}

}  // namespace mordwyn::decompiler::exprtest
