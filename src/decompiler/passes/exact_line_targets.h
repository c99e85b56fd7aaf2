// Where exact mode puts each tagged statement. Emitted statements do not
// always come in the order of their recorded lines (a bare declaration
// placed ahead of the statement that first uses it, a value the compiler
// loaded early, -O2's inlined and unrolled copies carrying earlier lines
// again), and the text can only move forward: a statement laid out on a
// later line pushes every statement after it that names an earlier line
// off its line. The longest run of statements whose lines never go down
// keeps the most of them; every other statement is aimed between the
// lines of its kept neighbours instead of at its own.
#pragma once

#include <cstdint>
#include <vector>

namespace mordwyn::decompiler::passes {

// `lines` are the recorded lines of the tagged statements in text order.
// Returns the line each is laid out towards: its own for the statements of
// one longest non-decreasing run of lines (none below `first`), and for
// every other one its own line brought within [previous kept line, next
// kept line - 1] (the previous kept line when that range is empty), so
// that it never takes a line a kept statement after it needs.
std::vector<std::int64_t> exactLineTargets(const std::vector<std::int64_t>& lines, std::int64_t first);

}  // namespace mordwyn::decompiler::passes
