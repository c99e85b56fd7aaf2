// PROP headers, string values, and the writers.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "reconstruction/container.h"
#include "reconstruction/container_builder.h"

namespace mordwyn::reconstruction {
namespace {

using namespace mordwyn::testing::rbx;


// Pins down the byte layout of a PROP body from both sides. The first two tests feed whole and
// damaged bodies to parsePropHeader, which yields the offset where the values start, and to
// readStringValues, which takes that offset and an instance count from its caller. The later ones
// compare what the writers produce, byte for byte, with bodies and chunks made by the builder
// helpers, and read some of it back. The last covers lengths that do not fit the format's u32
// fields.
TEST(ContainerProp, ParsePropHeader) {
  Buffer hugeName;
  putU32(hugeName, 1);
  putU32(hugeName, 0xFFFFFFFFu);
  hugeName.push_back(0);
  // A body is a u32 class ID, a u32 name length, the name, a type byte and the values. With the
  // six-letter name this one has 15 bytes, so 13 of them cut the name one letter short and 14 drop
  // just the type byte.
  const Buffer source = propBody(1, "Source", 1, {});
  const auto cut = [](const Buffer& b, std::size_t n) { return Buffer(b.begin(), b.begin() + n); };
  const struct {
    const char* name;
    Buffer body;
    std::string want;
  } cases[] = {
      {"empty", {}, "Truncated PROP chunk"},
      {"4 bytes", Buffer(4, 0), "Truncated PROP chunk"},
      {"5 bytes", Buffer(5, 0), "Truncated string length"},
      {"7 bytes", Buffer(7, 0), "Truncated string length"},
      {"name cut", cut(source, 13), "Truncated string value"},
      {"huge name length", hugeName, "Truncated string value"},
      {"ends after the name", cut(source, source.size() - 1), "Missing PROP value type"},
      {"empty name, no type", Buffer(8, 0), "Missing PROP value type"},
      {"valid", source, ""},
  };
  for (const auto& c : cases) {
    auto r = parsePropHeader(view(c.body));
    EXPECT_EQ(r.ok() ? "" : r.error().message, c.want) << c.name;
  }

  // The offset has to come from the name's raw length, not from the decoded text. The raw name
  // takes 8 bytes, but its last two are invalid and become one three-byte U+FFFD, so the decoded
  // name has 9. The values start at 8 + 8 + 1 = 17.
  const Buffer body = propBody(0xDEADBEEF, "Link\xC3\xA9\xFF\xFE", 29, {"xy"});
  auto h = parsePropHeader(view(body));
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->classID, 0xDEADBEEFu);
  EXPECT_EQ(h->name, "Link\xC3\xA9\xEF\xBF\xBD");
  EXPECT_EQ(h->type, 29);
  EXPECT_EQ(h->valuesOffset, 8u + 8 + 1);
}

TEST(ContainerProp, ReadStringValues) {
  // Each value is a u32 length followed by its bytes, so the two values here take 4 + 2 and 4 + 0
  // bytes after the 13-byte header. An empty value still costs its length field.
  const Buffer two = propBody(1, "Name", 1, {"ab", ""});
  const std::size_t at = 8 + 4 + 1;
  Buffer trailing = two;
  trailing.push_back(0);
  Buffer cutLength = propBody(1, "Name", 1, {"ab"});
  putBytes(cutLength, {0, 0, 0});
  // The second value claims 3 bytes and has 2. Its length field is complete, so the failure is
  // reported for the value and not for the length.
  Buffer cutValue = propBody(1, "Name", 1, {"ab"});
  putU32(cutValue, 3);
  putBytes(cutValue, bytesOf("xy"));
  Buffer hugeValue = propBody(1, "Name", 1, {});
  putU32(hugeValue, 0xFFFFFFFFu);
  const Buffer empty = propBody(1, "Name", 1, {});

  const struct {
    const char* name;
    Buffer body;
    std::size_t offset;
    std::int64_t count;
    std::string want;
  } cases[] = {
      {"negative count", two, at, -1, "Invalid instance count"},
      {"values fit", two, at, 2, ""},
      {"one byte left over", trailing, at, 2, "Unexpected trailing data in string PROP chunk"},
      {"fewer values than present", two, at, 1, "Unexpected trailing data in string PROP chunk"},
      {"more values than present", two, at, 3, "Truncated string length"},
      {"length cut", cutLength, at, 2, "Truncated string length"},
      {"value cut", cutValue, at, 2, "Truncated string value"},
      {"huge length", hugeValue, at, 1, "Truncated string value"},
      {"count 0 needs no values", empty, at, 0, ""},
      {"count 0 with values left", two, at, 0, "Unexpected trailing data in string PROP chunk"},
      // The count comes from the file; nothing may be sized from it first.
      {"huge count", two, at, std::int64_t{1} << 60, "Truncated string length"},
      {"offset past the end", two, two.size() + 10, 1, "Truncated string length"},
  };
  // Reading must use up the body exactly: too high a count runs out at the next length field, too
  // low a count leaves trailing data. The last row starts at 33 in a 23-byte body, where an
  // unsigned size minus offset would wrap to a huge remainder.
  for (const auto& c : cases) {
    auto r = readStringValues(view(c.body), c.offset, c.count);
    EXPECT_EQ(r.ok() ? "" : r.error().message, c.want) << c.name;
  }

  auto values = readStringValues(view(two), at, 2);
  ASSERT_TRUE(values.ok());
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ(asText((*values)[0]), "ab");
  EXPECT_EQ((*values)[0].data(), two.data() + at + 4);  // a view, not a copy
  EXPECT_TRUE((*values)[1].empty());
}

TEST(ContainerEncode, BuildStringPropRoundTrips) {
  const std::string bytecode("\x06\x00\xFF\x80", 4);  // raw bytes, never validated
  const std::vector<ByteView> values = {asBytes("print(1)"), asBytes(""), asBytes(bytecode)};
  auto body = buildStringProp(42, "Source", values);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, propBody(42, "Source", 1, {"print(1)", "", bytecode}));

  auto h = parsePropHeader(view(*body));
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->classID, 42u);
  EXPECT_EQ(h->name, "Source");
  EXPECT_EQ(h->type, 1);
  auto back = readStringValues(view(*body), h->valuesOffset, 3);
  ASSERT_TRUE(back.ok());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(asText((*back)[i]), asText(values[i]));

  // Nothing here is optional: an empty name and no values still give four ID bytes, four length
  // bytes and the type byte, nine in all.
  auto none = buildStringProp(0, "", {});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, (Buffer{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(ContainerEncode, EncodeChunk) {
  // The old chunk lends just its last header word. Its sizes, 77 and 500, must not survive: the
  // new chunk is stored, which the format marks with a compressed length of 0, and its body is 8
  // bytes long.
  const Buffer old = rawChunk("PROP", 77, 500, {}, 0xCAFEF00D);
  const Buffer body = bytesOf("new body");
  auto c = encodeChunk("PROP", view(body), view(old));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, rawChunk("PROP", 0, 8, body, 0xCAFEF00D));

  auto shortName = encodeChunk("END", {}, view(old));
  ASSERT_TRUE(shortName.ok());
  EXPECT_EQ(*shortName, rawChunk("END", 0, 0, {}, 0xCAFEF00D));

  // The name field holds four bytes, so a shorter name such as END fits, while a fifth letter is
  // an error rather than being cut off.
  auto longName = encodeChunk("PROPS", view(body), view(old));
  ASSERT_FALSE(longName.ok());
  EXPECT_EQ(longName.error().message, "Invalid chunk name: PROPS");

  // A re-encoded chunk reads back as a stored chunk with the same body.
  Buffer f = fileHeader();
  putBytes(f, *c);
  putBytes(f, endChunk());
  auto chunks = readChunksFiltered(view(f));
  ASSERT_TRUE(chunks.ok());
  EXPECT_EQ(asText((*chunks)[0].body), "new body");
}

// There are two ways to the same bytes: build a body and then encode it, or ask for the body size
// and write header and body straight into memory the caller provides. The second needs the size
// first, since the caller must make room for it.
TEST(ContainerEncode, WrittenSourceChunkEqualsTheEncodedBody) {
  const Buffer old = rawChunk("PROP", 77, 500, {}, 0xCAFEF00D);
  const std::string bytecode("\x06\x00\xFF\x80", 4);
  const std::vector<std::vector<ByteView>> lists = {
      {asBytes("print(1)"), asBytes(""), asBytes(bytecode)},
      {},
      {asBytes("")},
  };
  for (const auto& values : lists) {
    SCOPED_TRACE(values.size());
    auto body = buildStringProp(9, "Source", values);
    ASSERT_TRUE(body.ok());
    // For the first list this is 15 bytes of PROP header plus 12, 4 and 8 for the values, 39 in
    // all. For the empty list it is 15.
    auto size = stringPropBodySize("Source", values);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(*size, body->size());
    auto encoded = encodeChunk("PROP", view(*body), view(old));
    ASSERT_TRUE(encoded.ok());
    Buffer out = bytesOf("head");  // written after what is already there, and no further
    // resize fills just the new bytes, so "head" stays in front and the last four 0xEE bytes show
    // any write past the chunk. The returned pointer must be one past the last byte written.
    out.resize(4 + kChunkHeaderSize + *size + 4, 0xEE);
    EXPECT_EQ(writeStringPropChunk(out.data() + 4, 9, "Source", values, *size, view(old)),
              out.data() + 4 + kChunkHeaderSize + *size);
    Buffer expected = bytesOf("head");
    putBytes(expected, *encoded);
    putBytes(expected, Buffer(4, 0xEE));
    EXPECT_EQ(out, expected);
    // A size that does not match the values is refused before a byte is written.
    Buffer untouched(kChunkHeaderSize + *size + 8, 0xEE);
    // The buffer has 8 bytes to spare, so a writer that did go ahead with the wrong size would
    // show up in the comparison below instead of overrunning memory.
    EXPECT_THROW(writeStringPropChunk(untouched.data(), 9, "Source", values, *size + 1, view(old)), InternalFault);
    EXPECT_EQ(untouched, Buffer(kChunkHeaderSize + *size + 8, 0xEE));
  }
}

// Lengths of 4 GiB and more cannot be written as u32; the writers fail before
// allocating anything. The large inputs are reserved address space, never touched.
TEST(ContainerEncode, FourGiBLimit) {
  const std::size_t big = std::size_t{1} << 32;
  // The values need a real address range for their views, but the mapping is read-only and
  // reserves no swap, so the 4 GiB cost no memory as long as nobody reads them.
  void* region = mmap(nullptr, big, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  const auto* base = static_cast<const std::uint8_t*>(region);
  const Buffer old = rawChunk("PROP", 0, 0, {});

  const std::vector<ByteView> oneHuge = {ByteView(base, big)};
  // Each half is a legal value, but the body is not: 15 header bytes, two 4-byte lengths and
  // 4294967296 value bytes make 4294967319.
  const std::vector<ByteView> twoHalves = {ByteView(base, big / 2), ByteView(base, big / 2)};
  const struct {
    const char* name;
    Result<ByteBuffer> got;
    std::string want;
  } cases[] = {
      {"value of 4 GiB", buildStringProp(1, "Source", oneHuge),
       "Property Source value of 4294967296 bytes exceeds the format's 4 GiB limit"},
      {"body over 4 GiB", buildStringProp(1, "Source", twoHalves),
       "Chunk PROP body of 4294967319 bytes exceeds the format's 4 GiB limit"},
      {"chunk body of 4 GiB", encodeChunk("PROP", ByteView(base, big), view(old)),
       "Chunk PROP body of 4294967296 bytes exceeds the format's 4 GiB limit"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.ok() ? "" : c.got.error().message, c.want) << c.name;
  // The results hold their own error messages and no views of the region, and the table is not
  // used after this point.
  munmap(region, big);
}

}  // namespace
}  // namespace mordwyn::reconstruction
