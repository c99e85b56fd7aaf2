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
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/types/inferred_type.h"

namespace mordwyn::decompiler::inference {

using TypeId = std::uint16_t;

// The distinct types one walk meets. Id 0 is any. When the table is full,
// further types read as any: they could only come from hostile input.
class TypeInterner {
 public:
  static constexpr TypeId anyId = 0;

  TypeInterner();
  TypeId intern(const types::InferredType& type);
  const types::InferredType& at(TypeId id) const { return types_[id]; }
  TypeId join(TypeId a, TypeId b);

 private:
  std::vector<types::InferredType> types_;
  std::unordered_map<std::string, TypeId> ids_;
  std::unordered_map<std::uint32_t, TypeId> joins_;  // (smaller id, larger id) -> join
};

using TextId = std::uint32_t;

// The distinct record texts one walk meets, from id 1; 0 means "no text".
// When the table is full, further texts get 0 and so leave no record.
class TextInterner {
 public:
  static constexpr TextId maxId = (TextId{1} << 24) - 1;

  TextInterner() : texts_(1) {}
  TextId intern(std::string_view text);
  const std::string& at(TextId id) const { return texts_[id]; }

 private:
  std::deque<std::string> texts_;                     // never moves its elements
  std::unordered_map<std::string_view, TextId> ids_;  // views into texts_
};

// Register -> text id, as a sorted flat list: states are copied at every
// walk step, so a table must copy as one block.
class RegisterRecords {
 public:
  // The text id of r's record, or 0.
  TextId find(int reg) const;
  void erase(int reg);
  // A text id of 0 leaves r without a record.
  void set(int reg, TextId text);
  bool empty() const { return entries_.empty(); }
  // Keeps only the records `other` holds with the same text.
  void keepAgreeing(const RegisterRecords& other);

 private:
  static std::uint32_t pack(int reg, TextId text) { return static_cast<std::uint32_t>(reg) << 24 | text; }
  static int regOf(std::uint32_t entry) { return static_cast<int>(entry >> 24); }
  std::vector<std::uint32_t>::const_iterator lowerBound(int reg) const;
  std::vector<std::uint32_t> entries_;  // register in the top byte, text id below, ascending
};

// Absent and present-but-empty tables mean different things to the call
// rule, so a state holds each table as an optional.
struct ReturnTypeState {
  std::vector<TypeId> types;  // one per register of the frame
  std::optional<RegisterRecords> importPaths;
  std::optional<RegisterRecords> methodNames;
  std::optional<RegisterRecords> strings;
};

// The declared types of typed locals, keyed by (position, register): the type
// a write of that register by the instruction at that position takes instead
// of the computed one.
class DeclaredLocalTypes {
 public:
  // Entries whose register lies outside the frame, whose position cannot be
  // an instruction, or whose text reads as any or none are left out; a later
  // entry for the same pair replaces an earlier one.
  DeclaredLocalTypes(const bytecode::Proto& proto, TypeInterner& types);
  std::optional<TypeId> find(int pc, int reg) const;

 private:
  static std::int64_t key(std::int64_t pc, int reg) { return pc * 256 + reg; }
  std::unordered_map<std::int64_t, TypeId> byKey_;
};

}  // namespace mordwyn::decompiler::inference
