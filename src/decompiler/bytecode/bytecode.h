// The parsed Luau bytecode container: one `Bytecode` per script, holding every
// compiled function as a `Proto` with its constants and debug records.
//
// Ownership: `ParseBytecode` keeps the input bytes alive in `Bytecode::Storage`
// (shared, immutable). `Proto::typeInfo` and `StringConstant::value` are views
// into that storage, so they stay valid as long as the `Bytecode` (or any
// copy of its `Storage` pointer) lives. A `Proto` copied out of its `Bytecode`
// must not outlive it unless `Storage` is kept too. Every other text (debug
// names, local and upvalue names, userdata names, types) is an owned copy.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace mordwyn::decompiler::bytecode {

struct NilConstant {};

struct BoolConstant {
  bool value = false;
};

struct NumberConstant {
  double value = 0;
};

// Tag 7 (four floats, widened) and tag 11 (four doubles) both read into this.
struct VectorConstant {
  std::array<double, 4> components{};
};

// The bytes of one string-table entry; any byte values, a view into Storage.
struct StringConstant {
  std::string_view value;
};

// An import path of up to three constant ids, kept as the raw word.
struct ImportConstant {
  std::uint32_t path = 0;
};

struct TableConstantEntry {
  std::int64_t key = 0;     // index in the same constant table of the key constant
  std::int64_t value = -1;  // constant index of the value, -1 when none is given
};

struct TableConstant {
  std::vector<TableConstantEntry> entries;
};

// The function DUPCLOSURE creates: an index into Bytecode::protos as read,
// not range-checked here (check it where it is used).
struct ClosureConstant {
  std::int64_t proto = 0;
};

using Constant = std::variant<NilConstant, BoolConstant, NumberConstant, VectorConstant, StringConstant,
                              ImportConstant, TableConstant, ClosureConstant>;

// One local-type record of the type information.
struct LocalTypeInfo {
  std::string type;  // Luau type text
  int reg = 0;
  std::int64_t startPC = 0;
  std::int64_t endPC = 0;  // the fourth stored number as read
};

// One local-variable record of the debug information.
struct LocVar {
  std::string name;  // empty when the name index is invalid
  std::int64_t startPC = 0;
  std::int64_t endPC = 0;
  int reg = 0;  // 0..255
};

// Names of tagged userdata types (tags 1..255); only type-information version 3 has them.
using UserdataTypeMap = std::unordered_map<std::uint8_t, std::string>;

// The container's string table, indexed from 1 by the format (entry 0 here is index 1).
using StringTable = std::vector<std::string_view>;

// The bits of Proto::flags the decompiler reads.
enum class ProtoFlag : std::uint8_t {
  NativeModule = 1,    // on the main function: the script carries --!native
  NoInline = 2,        // never one of the compiler's guaranteed inline candidates
  NativeFunction = 4,  // the function carries @native
};

// One compiled function.
struct Proto {
  int stackSize = 0;   // 0..255
  int parameters = 0;  // 0..stackSize
  int upvalues = 0;    // 0..200
  bool variadic = false;
  std::uint8_t flags = 0;  // ProtoFlag bits, kept as read
  std::string_view typeInfo;  // raw type-information blob (view into Bytecode::Storage)
  std::vector<std::string> paramTypes;
  std::vector<std::string> upvalTypes;
  std::vector<LocalTypeInfo> localTypes;
  std::int64_t lineDefined = 0;
  std::string debugName;  // empty when the function has none
  std::vector<std::int64_t> lineInfo;  // source line of every code word, or empty
  std::vector<LocVar> locVars;
  std::vector<std::string> upvalueNames;
  std::vector<std::uint32_t> code;  // instruction words; a position is a word index (pc)
  std::vector<Constant> constants;
  std::vector<std::int64_t> children;  // indexes into Bytecode::protos, all checked in range

  bool has(ProtoFlag flag) const { return (flags & static_cast<std::uint8_t>(flag)) != 0; }
};

struct Bytecode {
  int version = 0;      // 6..14
  int typeVersion = 0;  // 1..3
  std::optional<UserdataTypeMap> userdataTypes;  // absent when the container declares none
  std::vector<Proto> protos;                     // every function in file order
  int main = 0;                                  // index into protos of the main chunk
  // The input bytes every view above points into.
  std::shared_ptr<const std::string> storage;
};

}  // namespace mordwyn::decompiler::bytecode
