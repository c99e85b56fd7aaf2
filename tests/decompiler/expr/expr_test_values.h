// Small Value makers shared by the expression tests, and block states a
// test sets up directly.
#pragma once

#include <string>
#include <utility>

#include "decompiler/expr/block.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/expr/value.h"

namespace mordwyn::decompiler::expr::exprtest {

// A register name: precedence 10, reads reg.
inline Value reg(std::string name, int r) {
  Value v = newValue(std::move(name), kPrecName);
  v.regs = flow::maskBit(r);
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
  v.effects = {pc};
  v.call = true;
  return v;
}

inline Value lit(std::string text) { return literalValue(std::move(text)); }

// Any expression text at a given precedence that reads register r.
inline Value expr(std::string text, int prec, int r = 0) {
  Value v = newValue(std::move(text), prec);
  v.regs = flow::maskBit(r);
  return v;
}

// An open result list: a call whose every result is wanted.
inline Value openList(std::string text) {
  Value v = newValue(std::move(text), kPrecName);
  v.multi = true;
  v.expands = true;
  return v;
}

// Marks reg pinned (a register loaded with nil that must stay a named
// local), as define does for such a load, without one in the test's code.
inline void pin(Block& b, int reg) {
  Block::SavePoint p = b.save();
  p.pinned.add(reg);
  b.restore(std::move(p));
}

}  // namespace mordwyn::decompiler::expr::exprtest
