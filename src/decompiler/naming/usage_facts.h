// What the lines of a scope say about how a local is used: the evidence the
// usage name rules weigh. Facts are gathered line by line, and the facts of
// two adjacent runs of lines combine into those of both, so a pass can keep
// them per line and answer any range without reading its lines again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decompiler/naming/name_candidate.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming {

// The yes/no evidence and the count of keyed fields, small enough to keep
// per line.
struct UsageMarks {
  bool lengthUsed : 1 = false, firstUsed : 1 = false, cancelled : 1 = false, queried : 1 = false;
  bool instanceMethod : 1 = false, nodeField : 1 = false, connectionStored : 1 = false, disconnected : 1 = false;
  bool incremented : 1 = false, appended : 1 = false, delayAssigned : 1 = false, maxAccumulated : 1 = false;
  bool emptyStringAssigned : 1 = false, otherAssigned : 1 = false;
  bool heapArithmetic : 1 = false, indexKeyed : 1 = false, heapHint : 1 = false;
  // A line such as "v = {v[1]}" rules out every local candidate.
  bool ruledOut : 1 = false;
  // Whether every field used as a key is the same one.
  bool sameKeyedField : 1 = true;
  std::uint32_t keyedFields = 0;

  // Adds the marks of the lines that follow these; sameFirstFields tells
  // whether the first keyed fields of the two sides agree (or one has none).
  void appendMarks(const UsageMarks& later, bool sameFirstFields);
};

struct LocalUsageFacts : UsageMarks {
  std::string keyedField;  // the first field used as a key

  // Adds the facts of the lines that follow these.
  void append(const LocalUsageFacts& later);
};

// The facts of line li for the variable (none when the line does not hold it
// as a word). The line after li is read only when it lies below `to`.
LocalUsageFacts readLocalUsageLine(const text::Lines& lines, std::size_t li, std::size_t to, std::string_view variable);

// The best usage candidate the facts support, for a local whose declared or
// assigned value is `value`.
NameCandidate localUsageCandidate(const LocalUsageFacts& facts, std::string_view value, bool hasValue);

}  // namespace mordwyn::decompiler::naming
