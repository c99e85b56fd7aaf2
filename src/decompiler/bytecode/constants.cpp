/*
 * Turns one tag byte and the payload after it into a Constant variant, moving the reader past what
 * it consumes. A failed read returns its error at once, so the caller gets either a whole constant
 * or an error. String indexes are checked here, while table keys and values, import words and
 * closure indexes are stored as read.
 */
#include "decompiler/bytecode/constants.h"
#include "decompiler/bytecode/reserve_cap.h"

#include <bit>
#include <cstring>

namespace mordwyn::decompiler::bytecode {

namespace {


double readDouble(std::string_view bytes) {
  std::uint64_t bits = 0;
  // Walks from the last byte to the first, so byte 0 ends up lowest and little-endian input
  // decodes alike on any host. The unsigned cast stops a byte such as 0xF0 from being
  // sign-extended over the bits already gathered.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(bytes[i]);
  return std::bit_cast<double>(bits);
}

float readFloat(std::string_view bytes) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(bytes[i]);
  return std::bit_cast<float>(bits);
}

}  // namespace

Result<Constant> readConstant(Reader& r, const StringTable& strings) {
  MORDWYN_ASSIGN_OR_RETURN(const std::uint8_t tag, r.byte());
  switch (tag) {
    case 0:
      return Constant{NilConstant{}};
    case 1: {
      MORDWYN_ASSIGN_OR_RETURN(const std::uint8_t b, r.byte());
      if (b > 1) return Error::decompile("Invalid boolean constant");
      return Constant{BoolConstant{b == 1}};
    }
    case 2: {
      MORDWYN_ASSIGN_OR_RETURN(const std::string_view bytes, r.read(8));
      return Constant{NumberConstant{readDouble(bytes)}};
    }
    case 3: {
      MORDWYN_ASSIGN_OR_RETURN(const std::int64_t index, r.varint());
      if (index < 1 || static_cast<std::uint64_t>(index) > strings.size())
        return Error::decompile("Invalid string constant index");
      // Indexes start at 1, so index 1 selects strings[0].
      return Constant{StringConstant{strings[static_cast<std::size_t>(index - 1)]}};
    }
    case 4: {
      MORDWYN_ASSIGN_OR_RETURN(const std::uint32_t path, r.uint32());
      return Constant{ImportConstant{path}};
    }
    case 5:
    case 8: {
      MORDWYN_ASSIGN_OR_RETURN(const std::size_t n, r.count(1));
      TableConstant table;
      // Reserves at most kReserveCap entries, so a huge declared count cannot claim memory before
      // its entries are read; longer tables still grow.
      table.entries.reserve(std::min(n, kReserveCap));
      for (std::size_t i = 0; i < n; ++i) {
        TableConstantEntry entry;
        MORDWYN_ASSIGN_OR_RETURN(entry.key, r.varint());
        if (tag == 8) {
          MORDWYN_ASSIGN_OR_RETURN(const std::uint32_t value, r.uint32());
          // The word is taken as signed: 0xFFFFFFFF becomes -1, the value tag 5 entries keep by
          // default.
          entry.value = static_cast<std::int32_t>(value);
        }
        table.entries.push_back(entry);
      }
      return Constant{std::move(table)};
    }
    case 6: {
      MORDWYN_ASSIGN_OR_RETURN(const std::int64_t proto, r.varint());
      return Constant{ClosureConstant{proto}};
    }
    case 7: {
      MORDWYN_ASSIGN_OR_RETURN(const std::string_view bytes, r.read(16));
      VectorConstant v;
      for (int i = 0; i < 4; ++i) v.components[i] = readFloat(bytes.substr(4 * i, 4));
      return Constant{v};
    }
    case 11: {
      MORDWYN_ASSIGN_OR_RETURN(const std::string_view bytes, r.read(32));
      VectorConstant v;
      for (int i = 0; i < 4; ++i) v.components[i] = readDouble(bytes.substr(8 * i, 8));
      return Constant{v};
    }
    default:
      return Error::decompile(format("Unsupported Luau constant tag %d", tag));
  }
}

}  // namespace mordwyn::decompiler::bytecode
