/*
 * Holds the register record index to a linear scan written straight from its rule. Each test fills
 * a Records with spans, which hands the same pointers to the scan's list and to the index, and
 * expectLikeScan then seals the index and compares both answers by address at every position from
 * -1 to two past the code.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "decompiler/function/register_records.h"

namespace mordwyn::decompiler::function {
namespace {

// The rule the index answers: of the records in force at pc, the one of the
// narrowest span (an open record's runs to codeEnd), the first among equals.
const bytecode::LocVar* scanAll(const std::vector<const bytecode::LocVar*>& records, std::int64_t pc,
                                std::int64_t codeEnd) {
  const bytecode::LocVar* best = nullptr;
  std::int64_t bestSpan = 0;
  for (const bytecode::LocVar* v : records) {
    if (v->startPC > pc || (v->endPC != 0 && pc >= v->endPC)) continue;
    const std::int64_t span = (v->endPC == 0 ? codeEnd : v->endPC) - v->startPC;
    // Strictly less, so an equal span does not replace an earlier record: at pc 3 the records [2,
    // 5), [2, 5), [1, 4) and [3, 6) all span 3 and the first stays.
    if (best == nullptr || span < bestSpan) {
      best = v;
      bestSpan = span;
    }
  }
  return best;
}

struct Records {
  // A deque, because order and index hold pointers into it and push_back leaves existing elements
  // where they are.
  std::deque<bytecode::LocVar> vars;
  std::vector<const bytecode::LocVar*> order;
  RegisterRecords index;

  void add(std::int64_t start, std::int64_t end) {
    vars.push_back(bytecode::LocVar{"v" + std::to_string(vars.size()), start, end, 0});
    order.push_back(&vars.back());
    index.add(&vars.back());
  }
};

void expectLikeScan(Records& r, std::int64_t codeSize, const std::string& label) {
  r.index.seal();
  for (std::int64_t pc = -1; pc <= codeSize + 2; ++pc) {
    // Past the code the end moves along with pc, so an open record in force has a span of at least
    // 1: with size 12 and pc 14 it runs to 15.
    const std::int64_t codeEnd = std::max(codeSize, pc + 1);
    const bytecode::LocVar* want = scanAll(r.order, pc, codeEnd);
    const bytecode::LocVar* got = r.index.at(pc, codeEnd);
    EXPECT_EQ(got, want) << label << ", pc " << pc << ": got " << (got ? got->name : "none") << ", want "
                         << (want ? want->name : "none");
  }
}

TEST(RegisterRecords, FindsTheNarrowestRecordInForce) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::int64_t, std::int64_t>> records;  // startPC, endPC (0: open)
  };
  const std::vector<Case> cases = {
      {"disjoint blocks", {{0, 3}, {3, 6}, {8, 9}}},
      {"a narrower record inside a wider one", {{0, 10}, {2, 4}, {5, 7}}},
      {"open records and a closed one inside", {{1, 0}, {4, 0}, {5, 6}}},
      {"equal spans keep record order", {{2, 5}, {2, 5}, {1, 4}, {3, 6}}},
      {"records out of start order", {{6, 9}, {0, 2}, {3, 12}, {1, 0}}},
      {"empty and backward records", {{4, 4}, {7, 3}, {2, 6}}},
      {"none", {}},
  };
  for (const Case& c : cases) {
    Records r;
    for (const auto& [start, end] : c.records) r.add(start, end);
    expectLikeScan(r, 12, c.label);
  }
}

TEST(RegisterRecords, RandomRecordsAnswerLikeAScan) {
  std::mt19937 random(49);
  for (int round = 0; round < 300; ++round) {
    Records r;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const std::int64_t start = static_cast<std::int64_t>(random() % 20);
      // The end falls between start - 1 and start + 8, which mixes backward and empty records with
      // real ones; start 1 can also give 0, another open record.
      const std::int64_t end = random() % 5 == 0 ? 0 : start + static_cast<std::int64_t>(random() % 10) - 1;
      r.add(start, end);
    }
    expectLikeScan(r, 20, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::function
