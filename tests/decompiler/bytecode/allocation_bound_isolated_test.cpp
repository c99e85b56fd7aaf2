// A hostile count passes `Count` (enough bytes remain for one byte per
// element) yet must not make the reader allocate that many records up front:
// a Proto or a Constant is far larger than one byte. The largest single
// allocation of a failing parse is measured by replacing the global operator
// new for this test program; outside a measurement it is plain malloc/free.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "bytecode_builder.h"
#include "decompiler/bytecode/parse_bytecode.h"

namespace {

thread_local bool tMeasuring = false;
thread_local std::size_t tLargest = 0;

void* allocate(std::size_t n) {
  if (tMeasuring && n > tLargest) tLargest = n;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace mordwyn::decompiler::bytecode {
namespace {

using testing::byte;
using testing::bytes;
using testing::varint;

// Parses shared bytes (no copy of the input is made) and gives the largest
// single allocation made while doing so.
std::size_t largestAllocation(const std::string& data, const std::string& expectedError) {
  auto shared = std::make_shared<const std::string>(data);
  tLargest = 0;
  tMeasuring = true;
  auto result = parseBytecode(shared);
  tMeasuring = false;
  EXPECT_FALSE(result.ok());
  if (!result.ok()) {
    EXPECT_EQ(result.error().message, expectedError);
  }
  return tLargest;
}

TEST(ParseBytecode, HostileCountsDoNotAllocateAhead) {
  constexpr std::size_t n = 200000;
  // Each list: a count of n that the remaining bytes allow, then bytes that fail the first element.
  const std::string filler(n, '\xFF');
  const std::string protoStart = bytes({9, 3, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0});  // up to the constant count
  struct Case {
    const char* name;
    std::string data;
    std::string error;
  };
  const Case cases[] = {
      {"strings", bytes({9, 3}) + varint(n) + filler, "Luau varint exceeds 32 bits"},
      {"prototypes", bytes({9, 3, 0, 0}) + varint(n) + filler, "Invalid Luau prototype header"},
      {"constants", protoStart + varint(n) + filler, "Unsupported Luau constant tag 255"},
      {"table constant keys", protoStart + varint(1) + byte(5) + varint(n) + filler, "Luau varint exceeds 32 bits"},
      {"children", protoStart + varint(0) + varint(n) + filler, "Luau varint exceeds 32 bits"},
      {"prototype blobs", bytes({14, 3, 0, 0}) + varint(n) + varint(1) + byte(0xFF) + std::string(n, '\x01'),
       "Truncated Luau bytecode at byte 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t largest = largestAllocation(c.data, c.error);
    // At most a small reservation of records; n of the smallest (8 bytes) would be 1.6 MB.
    EXPECT_LT(largest, 64u * 1024u);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode
