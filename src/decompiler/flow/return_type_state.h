// The state the return-type walk carries from instruction to instruction:
// one type per register of the frame and three tables remembering where a
// register's value came from (the dotted global a GETIMPORT loaded, the
// method a NAMECALL looked up, the text of a loaded string constant).
//
// A walk keeps one such state per reached position, so register types are
// small ids into a per-walk table of distinct types rather than full types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/types/inferred_type.h"

namespace mordwyn::decompiler {

using typeId = std::uint16_t;

// The distinct types one walk meets. Id 0 is any. When the table is full,
// further types read as any: they could only come from hostile input.
class typeInterner {
 public:
  static constexpr typeId anyId = 0;

  typeInterner();
  typeId intern(const InferredType& type);
  const InferredType& at(typeId id) const { return types_[id]; }
  typeId join(typeId a, typeId b);

 private:
  std::vector<InferredType> types_;
  std::unordered_map<std::string, typeId> ids_;
};

// Register -> text. Absent and present-but-empty tables mean different
// things to the call rule, so a state holds each table as an optional.
using registerRecords = std::map<int, std::string>;

struct returnTypeState {
  std::vector<typeId> types;  // one per register of the frame
  std::optional<registerRecords> importPaths;
  std::optional<registerRecords> methodNames;
  std::optional<registerRecords> strings;
};

// The declared types of typed locals, keyed by (position, register): the type
// a write of that register by the instruction at that position takes instead
// of the computed one.
class declaredLocalTypes {
 public:
  // Entries whose register lies outside the frame, whose position cannot be
  // an instruction, or whose text reads as any or none are left out; a later
  // entry for the same pair replaces an earlier one.
  declaredLocalTypes(const Proto& proto, typeInterner& types);
  std::optional<typeId> find(int pc, int reg) const;

 private:
  static std::int64_t key(std::int64_t pc, int reg) { return pc * 256 + reg; }
  std::unordered_map<std::int64_t, typeId> byKey_;
};

}  // namespace mordwyn::decompiler
