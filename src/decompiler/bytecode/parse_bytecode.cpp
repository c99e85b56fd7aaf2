/*
 * Decodes a Luau bytecode container into its prototypes. The parseBytecode overloads end in the
 * one taking a shared string, which tries the bytes as they are and then, if they look right,
 * without their first eight. Each attempt reads front to back: versions, string table, userdata
 * type names, prototypes, main index. Later parts refer to earlier ones, strings by one-based and
 * prototypes by zero-based index. Reads yield views of the input, so the result keeps the shared
 * string that owns it.
 */
#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/bytecode/reserve_cap.h"

#include <algorithm>
#include <utility>

#include "decompiler/bytecode/constants.h"
#include "decompiler/bytecode/debug_info.h"
#include "decompiler/bytecode/line_info.h"
#include "decompiler/bytecode/type_info.h"

namespace mordwyn::decompiler::bytecode {

namespace {

// These bounds also decide in parseBytecode whether the byte after a possible header looks like a
// version.
constexpr int kMinVersion = 6;
constexpr int kMaxVersion = 14;
// From this version on every prototype is a length-prefixed blob.
constexpr int kBlobVersion = 12;
// Version 11 writes a (byte, varint) list after each prototype's debug information.
constexpr int kFeedbackListVersion = 11;
constexpr int kMaxUpvalues = 200;
// Bytes the container may carry after the main index (a trailer nobody reads).
constexpr std::size_t kTrailerSize = 24;

// Indices start at 1, and 0 or one past the end gives an empty view instead of an error: with
// three strings, 3 is the last one and 4 is empty.
std::string_view stringAt(const StringTable& strings, std::int64_t index) {
  if (index < 1 || static_cast<std::uint64_t>(index) > strings.size()) return {};
  return strings[static_cast<std::size_t>(index - 1)];
}

// Line and debug information of a strict prototype: every part is required.
Status readStrictDebugPart(Reader& r, Proto& p, const StringTable& strings, int version) {
  MORDWYN_ASSIGN_OR_RETURN(p.lineDefined, r.varint());
  MORDWYN_ASSIGN_OR_RETURN(const std::int64_t nameIndex, r.varint());
  p.debugName = std::string(stringAt(strings, nameIndex));
  // The line table does not store its own length; it is sized by the code words, so the code must
  // have been read already.
  std::optional<std::vector<std::int64_t>> lines = readLineInfo(r, p.code.size());
  if (!lines) return Error::decompile("Invalid Luau lineinfo");
  p.lineInfo = std::move(*lines);
  DebugInfo debug = readDebugInfo(r, strings);
  p.locVars = std::move(debug.locVars);
  p.upvalueNames = std::move(debug.upvalueNames);
  // The entries are dropped, but they have to be read: this version gives prototypes no length,
  // and the next one starts right after the list.
  if (version == kFeedbackListVersion) {
    MORDWYN_ASSIGN_OR_RETURN(const std::size_t n, r.count(2));
    for (std::size_t i = 0; i < n; ++i) {
      MORDWYN_TRY(r.byte());
      MORDWYN_TRY(r.varint());
    }
  }
  return Status::success();
}

// The same parts of a blob prototype, each read only while the blob has bytes
// left; whatever fails ends the debug part without failing the prototype.
void readTolerantDebugPart(Reader& r, std::size_t limit, Proto& p, const StringTable& strings) {
  // The offset is compared with the blob's length, so the reader must have started at the
  // beginning of the blob. Fields filled before a return keep their values; the rest stay at their
  // defaults.
  if (r.offset() >= limit) return;
  const auto lineDefined = r.varint();
  if (!lineDefined.ok()) return;
  p.lineDefined = *lineDefined;
  if (r.offset() >= limit) return;
  const auto nameIndex = r.varint();
  if (!nameIndex.ok()) return;
  p.debugName = std::string(stringAt(strings, *nameIndex));
  if (r.offset() >= limit) return;
  std::optional<std::vector<std::int64_t>> lines = readLineInfo(r, p.code.size());
  if (!lines) return;
  p.lineInfo = std::move(*lines);
  if (r.offset() >= limit) return;
  DebugInfo debug = readDebugInfo(r, strings);
  p.locVars = std::move(debug.locVars);
  p.upvalueNames = std::move(debug.upvalueNames);
}

}  // namespace

// Reads one prototype in stored order, leaving the reader after the last part it consumed. The
// limit matters only from kBlobVersion on; older versions ignore it. A failure before the debug
// part fails the whole prototype.
Result<Proto> readProtoFromReader(Reader& r, std::size_t limit, const StringTable& strings,
                                  const std::optional<UserdataTypeMap>& userdataTypes, int version) {
  Proto p;
  MORDWYN_ASSIGN_OR_RETURN(const std::uint8_t stackSize, r.byte());
  MORDWYN_ASSIGN_OR_RETURN(const std::uint8_t parameters, r.byte());
  MORDWYN_ASSIGN_OR_RETURN(const std::uint8_t upvalues, r.byte());
  MORDWYN_ASSIGN_OR_RETURN(const std::uint8_t variadic, r.byte());
  // A stack of 255 is accepted: the compiler writes it for a frame that uses
  // registers 0 to 254, and register sets hold all 256 registers.
  if (parameters > stackSize || upvalues > kMaxUpvalues || variadic > 1)
    return Error::decompile("Invalid Luau prototype header");
  p.stackSize = stackSize;
  p.parameters = parameters;
  p.upvalues = upvalues;
  p.variadic = variadic == 1;
  MORDWYN_ASSIGN_OR_RETURN(p.flags, r.byte());

  MORDWYN_ASSIGN_OR_RETURN(const std::int64_t typeInfoLength, r.varint());
  // Kept raw for now and parsed at the end, once the rest of the prototype has been read.
  MORDWYN_ASSIGN_OR_RETURN(p.typeInfo, r.read(typeInfoLength));

  MORDWYN_ASSIGN_OR_RETURN(const std::size_t codeWords, r.count(4));
  MORDWYN_ASSIGN_OR_RETURN(const std::string_view codeBytes, r.read(static_cast<std::int64_t>(4 * codeWords)));
  p.code.resize(codeWords);
  // Builds each word from its bytes, low byte first, so neither the host's byte order nor the
  // alignment of the data matters: 01 02 00 00 becomes 0x00000201.
  for (std::size_t i = 0; i < codeWords; ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(codeBytes.data() + 4 * i);
    p.code[i] = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }

  MORDWYN_ASSIGN_OR_RETURN(const std::size_t constantCount, r.count(1));
  // The cap limits what a declared count can allocate up front; a longer list still grows as its
  // entries are actually read.
  p.constants.reserve(std::min(constantCount, kReserveCap));
  for (std::size_t i = 0; i < constantCount; ++i) {
    MORDWYN_ASSIGN_OR_RETURN(Constant k, readConstant(r, strings));
    p.constants.push_back(std::move(k));
  }

  MORDWYN_ASSIGN_OR_RETURN(const std::size_t childCount, r.count(1));
  p.children.reserve(std::min(childCount, kReserveCap));
  for (std::size_t i = 0; i < childCount; ++i) {
    // Stored unchecked, because a child may come later in the container; parseBytecodeRaw checks
    // the range once the number of prototypes is known.
    MORDWYN_ASSIGN_OR_RETURN(const std::int64_t child, r.varint());
    p.children.push_back(child);
  }

  if (version < kBlobVersion) {
    MORDWYN_TRY(readStrictDebugPart(r, p, strings, version));
  } else {
    readTolerantDebugPart(r, limit, p, strings);
  }

  // Needs the parameter count from the header and the userdata names, which is why the container
  // reads those names before any prototype.
  TypeInfoLists types = parseTypeInfo(p.typeInfo, p.parameters, userdataTypes);
  p.paramTypes = std::move(types.paramTypes);
  p.upvalTypes = std::move(types.upvalTypes);
  p.localTypes = std::move(types.localTypes);
  return p;
}

// Takes a single length-delimited prototype. Passing kMaxVersion selects the tolerant debug path,
// and bytes left over in the blob are not reported.
Result<Proto> readProtoWithTypes(std::string_view blob, const StringTable& strings,
                                 const std::optional<UserdataTypeMap>& userdataTypes) {
  Reader r(blob);
  return readProtoFromReader(r, blob.size(), strings, userdataTypes, kMaxVersion);
}

// Makes one attempt at the given bytes with no header skipping. The storage should own data, since
// views of it can end up in the result; otherwise the caller has to keep data alive.
Result<Bytecode> parseBytecodeRaw(std::string_view data, std::shared_ptr<const std::string> storage) {
  Reader r(data);
  Bytecode bc;
  MORDWYN_ASSIGN_OR_RETURN(const std::uint8_t version, r.byte());
  if (version == 0) return Error::decompile("Luau compiler-error payload, not executable bytecode");
  if (version < kMinVersion || version > kMaxVersion)
    return Error::decompile(format("Unsupported Luau bytecode version %d; expected 6-14", version));
  bc.version = version;
  MORDWYN_ASSIGN_OR_RETURN(const std::uint8_t typeVersion, r.byte());
  if (typeVersion < 1 || typeVersion > 3)
    return Error::decompile(format("Unsupported Luau type-information version %d", typeVersion));
  bc.typeVersion = typeVersion;

  MORDWYN_ASSIGN_OR_RETURN(const std::size_t stringCount, r.count(1));
  StringTable strings;
  strings.reserve(std::min(stringCount, kReserveCap));
  for (std::size_t i = 0; i < stringCount; ++i) {
    MORDWYN_ASSIGN_OR_RETURN(const std::int64_t length, r.varint());
    MORDWYN_ASSIGN_OR_RETURN(const std::string_view s, r.read(length));
    strings.push_back(s);
  }

  // Pairs of a tag byte and a string index follow until a zero tag. A repeated tag overwrites the
  // earlier name.
  if (typeVersion == 3) {
    for (;;) {
      MORDWYN_ASSIGN_OR_RETURN(const std::uint8_t tag, r.byte());
      if (tag == 0) break;
      MORDWYN_ASSIGN_OR_RETURN(const std::int64_t index, r.varint());
      if (index < 1 || static_cast<std::uint64_t>(index) > strings.size())
        return Error::decompile("Invalid userdata type-name index");
      // Created on the first entry, so an empty list leaves the optional unset, as in the older
      // type versions.
      if (!bc.userdataTypes) bc.userdataTypes.emplace();
      (*bc.userdataTypes)[tag] = std::string(strings[static_cast<std::size_t>(index - 1)]);
    }
  }

  MORDWYN_ASSIGN_OR_RETURN(const std::size_t protoCount, r.count(1));
  bc.protos.reserve(std::min(protoCount, kReserveCap));
  for (std::size_t i = 0; i < protoCount; ++i) {
    if (version < kBlobVersion) {
      MORDWYN_ASSIGN_OR_RETURN(Proto p, readProtoFromReader(r, data.size(), strings, bc.userdataTypes, version));
      bc.protos.push_back(std::move(p));
    } else {
      // The outer reader moves on by the stated length whatever the blob parser consumes, so an
      // unread tail cannot shift the prototypes after it.
      MORDWYN_ASSIGN_OR_RETURN(const std::int64_t blobLength, r.varint());
      MORDWYN_ASSIGN_OR_RETURN(const std::string_view blob, r.read(blobLength));
      MORDWYN_ASSIGN_OR_RETURN(Proto p, readProtoWithTypes(blob, strings, bc.userdataTypes));
      bc.protos.push_back(std::move(p));
    }
  }

  MORDWYN_ASSIGN_OR_RETURN(const std::int64_t mainIndex, r.varint());
  // The cast turns a negative index into a huge one, so a single comparison covers both ends. With
  // no prototypes even index 0 is refused.
  if (static_cast<std::uint64_t>(mainIndex) >= bc.protos.size())
    return Error::decompile("Invalid main prototype index");
  bc.main = static_cast<int>(mainIndex);
  // Exactly nothing or exactly a trailer may remain; any other amount counts as a misread
  // container.
  if (r.remaining() != 0 && r.remaining() != kTrailerSize)
    return Error::decompile("Unexpected trailing data after Luau main prototype");
  for (const Proto& p : bc.protos)
    for (const std::int64_t child : p.children)
      if (static_cast<std::uint64_t>(child) >= bc.protos.size())
        return Error::decompile("Invalid child prototype index");
  bc.storage = std::move(storage);
  return bc;
}

Result<Bytecode> parseBytecode(std::shared_ptr<const std::string> data) {
  // A null pointer is treated as empty input, which then fails at the version byte like any other
  // empty string.
  if (!data) data = std::make_shared<const std::string>();
  const std::string_view all(*data);
  // The pointer is copied, not moved, because a second attempt may need it.
  Result<Bytecode> first = parseBytecodeRaw(all, data);
  if (first.ok()) return first;
  // Some producers put an 8-byte header before the container.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(all[i]); };
  // Bytes 8 and 9 would be the version and type version behind a header. The size test comes first
  // so that both can be read.
  if (all.size() > 10 && at(8) >= kMinVersion && at(8) <= kMaxVersion && at(9) >= 1 && at(9) <= 3) {
    Result<Bytecode> shifted = parseBytecodeRaw(all.substr(8), data);
    if (shifted.ok()) return shifted;
  }
  // When the second attempt fails too, the error returned is the one for the unshifted bytes.
  return first;
}

// Copies the bytes into a string the result can share, so the caller's buffer need not outlive the
// call.
Result<Bytecode> parseBytecode(std::string_view data) {
  return parseBytecode(std::make_shared<const std::string>(data));
}

Result<Bytecode> parseBytecode(std::span<const std::uint8_t> data) {
  return parseBytecode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace mordwyn::decompiler::bytecode
