// The parsed Luau bytecode container: one `Bytecode` per script, holding every
// compiled function as a `Proto` with its constants and debug records.
//
// Ownership: `ParseBytecode` keeps the input bytes alive in `Bytecode::Storage`
// (shared, immutable). `Proto::TypeInfo` and `StringConstant::Value` are views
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

namespace mordwyn::decompiler {

struct NilConstant {};

struct BoolConstant {
  bool Value = false;
};

struct NumberConstant {
  double Value = 0;
};

// Tag 7 (four floats, widened) and tag 11 (four doubles) both read into this.
struct VectorConstant {
  std::array<double, 4> Components{};
};

// The bytes of one string-table entry; any byte values, a view into Storage.
struct StringConstant {
  std::string_view Value;
};

// An import path of up to three constant ids, kept as the raw word.
struct ImportConstant {
  std::uint32_t Path = 0;
};

struct TableConstantEntry {
  std::int64_t Key = 0;     // index in the same constant table of the key constant
  std::int64_t Value = -1;  // constant index of the value, -1 when none is given
};

struct TableConstant {
  std::vector<TableConstantEntry> Entries;
};

// The function DUPCLOSURE creates: an index into Bytecode::Protos as read,
// not range-checked here (check it where it is used).
struct ClosureConstant {
  std::int64_t Proto = 0;
};

using Constant = std::variant<NilConstant, BoolConstant, NumberConstant, VectorConstant, StringConstant,
                              ImportConstant, TableConstant, ClosureConstant>;

// One local-type record of the type information.
struct LocalTypeInfo {
  std::string Type;  // Luau type text
  int Reg = 0;
  std::int64_t StartPC = 0;
  std::int64_t EndPC = 0;  // the fourth stored number as read
};

// One local-variable record of the debug information.
struct LocVar {
  std::string Name;  // empty when the name index is invalid
  std::int64_t StartPC = 0;
  std::int64_t EndPC = 0;
  int Reg = 0;  // 0..255
};

// Names of tagged userdata types (tags 1..255); only type-information version 3 has them.
using UserdataTypeMap = std::unordered_map<std::uint8_t, std::string>;

// The container's string table, indexed from 1 by the format (entry 0 here is index 1).
using StringTable = std::vector<std::string_view>;

// The bits of Proto::Flags the decompiler reads.
enum class ProtoFlag : std::uint8_t {
  NativeModule = 1,    // on the main function: the script carries --!native
  NoInline = 2,        // never one of the compiler's guaranteed inline candidates
  NativeFunction = 4,  // the function carries @native
};

// One compiled function.
struct Proto {
  int StackSize = 0;   // 0..255
  int Parameters = 0;  // 0..StackSize
  int Upvalues = 0;    // 0..200
  bool Variadic = false;
  std::uint8_t Flags = 0;  // ProtoFlag bits, kept as read
  std::string_view TypeInfo;  // raw type-information blob (view into Bytecode::Storage)
  std::vector<std::string> ParamTypes;
  std::vector<std::string> UpvalTypes;
  std::vector<LocalTypeInfo> LocalTypes;
  std::int64_t LineDefined = 0;
  std::string DebugName;  // empty when the function has none
  std::vector<std::int64_t> LineInfo;  // source line of every code word, or empty
  std::vector<LocVar> LocVars;
  std::vector<std::string> UpvalueNames;
  std::vector<std::uint32_t> Code;  // instruction words; a position is a word index (pc)
  std::vector<Constant> Constants;
  std::vector<std::int64_t> Children;  // indexes into Bytecode::Protos, all checked in range

  bool has(ProtoFlag flag) const { return (Flags & static_cast<std::uint8_t>(flag)) != 0; }
};

struct Bytecode {
  int Version = 0;      // 6..14
  int TypeVersion = 0;  // 1..3
  std::optional<UserdataTypeMap> UserdataTypes;  // absent when the container declares none
  std::vector<Proto> Protos;                     // every function in file order
  int Main = 0;                                  // index into Protos of the main chunk
  // The input bytes every view above points into.
  std::shared_ptr<const std::string> Storage;
};

}  // namespace mordwyn::decompiler
