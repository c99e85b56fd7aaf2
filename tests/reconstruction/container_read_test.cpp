// Header validation, chunk framing and the INST reader.
#include <gtest/gtest.h>

#include "reconstruction/container.h"
#include "reconstruction/container_builder.h"
#include "reconstruction/little_endian.h"

namespace mordwyn::reconstruction {
namespace {

using namespace mordwyn::testing::rbx;


// Drives the container reader from the file header to the class table, mostly on files put
// together in memory. validateHeader looks at the first 32 bytes, readChunksFiltered splits the
// rest into chunks and decodes the selected ones, and readClasses turns the INST chunks into a map
// by class ID. Two small helpers reduce a result to its error text, with an empty string for
// success, so that a table row can state its outcome as one string. The tests also cover who owns
// the decoded bytes, when they are let go, and how raw bytes become printable text.
std::string headerError(const Buffer& data) {
  Status s = validateHeader(view(data));
  return s.ok() ? "" : s.error().message;
}

TEST(ContainerHeader, Checks) {
  // Longer than 32 bytes on purpose, so it gets past the length check and is turned down for its
  // signature.
  Buffer xml = bytesOf("<roblox xmlns:xmime=\"http://www.w3.org/2005/05/xmlmime\" version=\"4\">");
  Buffer version7 = fileHeader(7);
  Buffer version65535 = fileHeader(65535);
  Buffer short31 = fileHeader();
  short31.pop_back();
  Buffer badSignatureByte = fileHeader();
  // Index 13 is the last byte of the signature, and the version follows in bytes 14 and 15. A
  // comparison that stopped one byte early would accept this header.
  badSignatureByte[13] = 0x0B;
  Buffer opaqueTail = fileHeader();
  for (std::size_t i = 16; i < 32; ++i) opaqueTail[i] = 0xFF;

  const struct {
    const char* name;
    Buffer data;
    std::string want;
  } cases[] = {
      {"empty", {}, "Truncated RBXM/RBXL header"},
      {"31 bytes", short31, "Truncated RBXM/RBXL header"},
      {"xml", xml, "Not a binary RBXM/RBXL file; XML files are unsupported"},
      {"last signature byte", badSignatureByte, "Not a binary RBXM/RBXL file; XML files are unsupported"},
      {"version 7", version7, "Unsupported RBXM/RBXL binary version: 7"},
      {"version 65535", version65535, "Unsupported RBXM/RBXL binary version: 65535"},
      {"valid", fileHeader(), ""},
      {"bytes 16..31 not examined", opaqueTail, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(headerError(c.data), c.want) << c.name;
}

// An empty selector selects every chunk, so by default each payload is decoded and its errors are
// seen.
std::string readError(const Buffer& data, const ChunkSelector& select = {}) {
  auto r = readChunksFiltered(view(data), select);
  return r.ok() ? "" : r.error().message;
}

TEST(ContainerChunks, FramingErrors) {
  // The file helper appends an END chunk unless told not to. The 15 bytes after it are one short
  // of a chunk header, and they must be an error rather than ignored, because reading goes on to
  // the end of the data.
  Buffer afterEnd = file({});
  afterEnd.insert(afterEnd.end(), 15, 0);
  Buffer shortHeader = fileHeader();
  shortHeader.insert(shortHeader.end(), {'I', 'N', 'S', 'T', 0, 0, 0, 0});
  // The header promises 100 bytes and 3 follow. The name is raw file data, so it has to be made
  // printable before it goes into the message.
  Buffer highByteName = file({rawChunk("P\x80O", 0, 100, bytesOf("abc"))}, false);
  Buffer nulPadded = file({rawChunk("AB", 5, 0, bytesOf("abc"))}, false);
  // Widened without sign: 0xFFFFFFFF is a length, not -1.
  Buffer hugeLength = file({rawChunk("META", 0xFFFFFFFFu, 0, bytesOf("abc"))}, false);
  Buffer storedWrongSize = file({rawChunk("PROP", 0, 3, bytesOf("abc"))}, false);
  storedWrongSize.resize(storedWrongSize.size() - 1);  // payload now cut short

  // What counts for END is the name of the last chunk, compared with case. An END followed by META
  // fails, while END, META, END passes.
  const struct {
    const char* name;
    Buffer data;
    std::string want;
  } cases[] = {
      {"header only", fileHeader(), "Missing END chunk"},
      {"fewer than 16 bytes after END", afterEnd, "Truncated RBXM/RBXL chunk header"},
      {"8-byte chunk header", shortHeader, "Truncated RBXM/RBXL chunk header"},
      {"payload past the end, high byte name", highByteName, "Truncated P\xEF\xBF\xBDO chunk"},
      {"trailing NULs never print", nulPadded, "Truncated AB chunk"},
      {"u32 lengths are unsigned", hugeLength, "Truncated META chunk"},
      {"stored payload cut short", storedWrongSize, "Truncated PROP chunk"},
      {"last chunk not END", file({endChunk(), chunk("META", bytesOf("x"))}, false), "Missing END chunk"},
      {"END padded differently is still END", file({rawChunk(std::string("END\0", 4), 0, 0, {})}, false), ""},
      {"lower-case end", file({rawChunk("end", 0, 0, {})}, false), "Missing END chunk"},
      {"chunks after an END are read", file({endChunk(), chunk("META", bytesOf("x"))}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readError(c.data), c.want) << c.name;
}

// A marker for the table, not a message. Rows that use it are checked by prefix alone, because
// what follows "Invalid LZ4 block" is left open.
const std::string kDecoderError = "<decoder error>";

TEST(ContainerChunks, SizeMismatchAndSelection) {
  // 32 bytes, so the rows below declare 33 or 31.
  const Buffer body = bytesOf("0123456789abcdef0123456789abcdef");
  Buffer lz4 = lz4Block(body);
  // The chunk header has a name, two lengths and one more word, and none of them names the codec.
  // The reader has to tell zstd from LZ4 by the payload itself.
  Buffer zstd = zstdFrame(body);
  const auto n = [](const Buffer& b) { return static_cast<std::uint32_t>(b.size()); };
  // This leaves out END as well. The file still reads without error, since the check for a final
  // END needs the chunk's name and not its body.
  const ChunkSelector onlyInst = [](std::string_view name) { return name == "INST"; };
  // Cannot be decoded as LZ4, which makes it a probe: a read that succeeds has not tried to decode
  // it.
  Buffer corrupt = {0xF0, 0xFF, 0xFF, 0xFF, 0xFF};

  // Declaring too much and too little fail at different points. With 33 declared the decoder
  // finishes and its 32 bytes do not match. With 31 declared the output does not fit, so the
  // decoder itself gives up.
  const struct {
    const char* name;
    Buffer data;
    ChunkSelector select;
    std::string want;
  } cases[] = {
      {"lz4 declares more", file({rawChunk("INST", n(lz4), n(body) + 1, lz4)}), {}, "Unexpected uncompressed size in INST chunk"},
      {"lz4 declares less", file({rawChunk("INST", n(lz4), n(body) - 1, lz4)}), {}, kDecoderError},
      {"zstd declares more", file({rawChunk("PROP", n(zstd), n(body) + 1, zstd)}), {}, "Unexpected uncompressed size in PROP chunk"},
      {"zstd declares less", file({rawChunk("PROP", n(zstd), n(body) - 1, zstd)}), {},
       "Decompressed zstd chunk exceeds expected size 31"},
      {"unselected corrupt payload is never decoded", file({rawChunk("SSTR", n(corrupt), 100, corrupt)}), onlyInst, ""},
      {"unselected size mismatch is not checked", file({rawChunk("PROP", n(lz4), 1, lz4)}), onlyInst, ""},
      {"selected corrupt payload fails", file({rawChunk("INST", n(corrupt), 100, corrupt)}), onlyInst, kDecoderError},
  };
  for (const auto& c : cases) {
    const std::string got = readError(c.data, c.select);
    if (c.want == kDecoderError)
      EXPECT_EQ(got.rfind("Invalid LZ4 block", 0), 0u) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ContainerChunks, ChunksAreViewsOfTheInput) {
  const Buffer meta = bytesOf("stored body");
  const Buffer inst = instBody(0, "Folder", 3);
  const Buffer data = file({chunk("META", meta, Packing::Stored, 0x11223344), chunk("INST", inst, Packing::LZ4),
                            chunk("PROP", propBody(0, "Name", 1, {"a", "b", "c"}), Packing::Zstd)});
  auto chunks = readChunksFiltered(view(data));
  ASSERT_TRUE(chunks.ok()) << chunks.error().message;
  ASSERT_EQ(chunks->size(), 4u);
  const std::uint8_t* begin = data.data();
  const std::uint8_t* end = data.data() + data.size();
  // The end counts as inside, because the view of the last chunk stops exactly there.
  auto inside = [&](ByteView v) { return v.data() >= begin && v.data() + v.size() <= end; };

  // The file header followed by every raw view must give back the whole file, which shows that the
  // views leave no gap, do not overlap and keep the file's order.
  Buffer rebuilt(data.begin(), data.begin() + 32);
  for (const Chunk& c : *chunks) {
    EXPECT_TRUE(inside(c.header) && inside(c.raw)) << c.name;
    EXPECT_EQ(c.header.size(), 16u);
    EXPECT_EQ(c.header.data(), c.raw.data());
    rebuilt.insert(rebuilt.end(), c.raw.begin(), c.raw.end());
  }
  EXPECT_EQ(rebuilt, data);

  const Chunk& stored = (*chunks)[0];
  EXPECT_EQ(stored.name, "META");
  EXPECT_TRUE(inside(stored.body));
  // A stored body needs no buffer of its own. It points into the input, so it is valid just as
  // long as the input is.
  EXPECT_EQ(stored.decoded, nullptr);
  EXPECT_EQ(Buffer(stored.body.begin(), stored.body.end()), meta);

  const Chunk& lz4 = (*chunks)[1];
  EXPECT_FALSE(inside(lz4.body));
  ASSERT_NE(lz4.decoded, nullptr);
  // A decompressed body is a view too, but of the buffer that the chunk holds through decoded.
  EXPECT_EQ(lz4.body.data(), lz4.decoded->data());
  EXPECT_EQ(Buffer(lz4.body.begin(), lz4.body.end()), inst);

  // Copies share the decoded buffer, so their views stay valid.
  Chunk copy = (*chunks)[2];
  // Assigning an error destroys the list and all chunks in it. The copy's body can be read
  // afterwards only because the copy holds on to the decoded buffer.
  chunks = Error::generic("dropped");
  EXPECT_EQ(Buffer(copy.body.begin(), copy.body.end()), propBody(0, "Name", 1, {"a", "b", "c"}));

  // Unselected chunks are framed with an empty body.
  auto only = readChunksFiltered(view(data), [](std::string_view name) { return name == "PROP"; });
  ASSERT_TRUE(only.ok());
  // Being stored makes no difference: META could be viewed at no cost, but it was not selected, so
  // its body stays empty like that of the LZ4 chunk.
  EXPECT_TRUE((*only)[0].body.empty());
  EXPECT_TRUE((*only)[1].body.empty());
  EXPECT_EQ((*only)[1].decoded, nullptr);
  EXPECT_EQ((*only)[2].body.size(), propBody(0, "Name", 1, {"a", "b", "c"}).size());
}

TEST(ContainerChunks, KeeperLetsBodiesGoAsTheyAreRead) {
  const Buffer inst = instBody(0, "Folder", 3);
  const Buffer prop = propBody(0, "Name", 1, {"a", "b", "c"});
  const Buffer data = file({chunk("INST", inst, Packing::LZ4), chunk("META", bytesOf("not selected")),
                            chunk("PROP", prop, Packing::Zstd), chunk("PROP", prop)});
  std::vector<std::size_t> told;
  // The keeper is called once for each selected chunk, in file order, with the index in the full
  // list, so the skipped META leaves a gap after 0. Its answer decides whether the body stays. END
  // comes through here too, so it needs a body of its own for the check below to hold.
  const ChunkKeeper keepOnlyTheLast = [&](std::size_t index, const Chunk& c) {
    told.push_back(index);
    EXPECT_FALSE(c.body.empty()) << "told before the body was decoded";
    return index == 3;
  };
  auto chunks = readChunksFiltered(view(data), [](std::string_view n) { return n != "META"; }, keepOnlyTheLast);
  ASSERT_TRUE(chunks.ok()) << chunks.error().message;
  EXPECT_EQ(told, (std::vector<std::size_t>{0, 2, 3, 4}));  // END is selected too
  // One LZ4 and one zstd chunk. Letting go drops the decoded buffer and the body view, while
  // header and raw still point into the input.
  for (std::size_t i : {0u, 2u}) {
    const Chunk& gone = (*chunks)[i];
    EXPECT_TRUE(gone.released);
    EXPECT_TRUE(gone.body.empty());
    EXPECT_EQ(gone.decoded, nullptr);
    // The word at offset 4 is the compressed length, which gives the payload size for these two
    // chunks. It would not do for a stored chunk, where that word is 0.
    EXPECT_EQ(gone.raw.size(), 16 + loadU32(gone.header.data() + 4));  // still framed
  }
  EXPECT_FALSE((*chunks)[1].released);  // never decoded
  EXPECT_FALSE((*chunks)[3].released);
  EXPECT_EQ(Buffer((*chunks)[3].body.begin(), (*chunks)[3].body.end()), prop);

  // Letting bodies go changes nothing of what the read reports.
  Buffer truncated(data.begin(), data.end() - 3);
  // The three missing bytes belong to the last chunk, so the error comes after earlier bodies have
  // already been let go.
  auto cut = readChunksFiltered(view(truncated), {}, [](std::size_t, const Chunk&) { return false; });
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message, readChunksFiltered(view(truncated)).error().message);
}

TEST(ContainerChunks, TotalDecompressedBytesAreBounded) {
  const Buffer body(1000, 'x');
  const Buffer data = file({chunk("INST", body, Packing::LZ4), chunk("PROP", body, Packing::Zstd),
                            chunk("META", Buffer(5000, 's'))});  // stored chunks do not count
  // The limit is inclusive: 1000 from LZ4 and 1000 from zstd make exactly 2000, which passes, and
  // a limit of 1999 fails. Counting the 5000 stored bytes would break this line.
  EXPECT_TRUE(readChunksFiltered(view(data), {}, 2000).ok());
  auto over = readChunksFiltered(view(data), {}, 1999);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "Decompressed chunks exceed 1999 bytes in total");
  // Only decoded chunks count.
  EXPECT_TRUE(readChunksFiltered(view(data), [](std::string_view n) { return n == "PROP"; }, 1000).ok());
  EXPECT_EQ(kMaxTotalDecompressedBytes, 4294967296ull);

}

TEST(ContainerChunks, TinyPayloadDeclaringTheCeiling) {
  // One byte cannot decode to 512 MiB; the read fails on the size without
  // making a buffer of the declared length.
  const Buffer tiny = {0x00};
  Buffer bomb = fileHeader();
  // Together the nine chunks declare 4.5 GiB, more than the 4 GiB total. The expected message is
  // still the one about a chunk's size, so the read must stop at what a payload really yields and
  // not at the sum of the claims.
  for (int i = 0; i < 9; ++i) putBytes(bomb, rawChunk("PROP", 1, 536870912, tiny));
  putBytes(bomb, endChunk());
  auto r = readChunksFiltered(view(bomb));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Unexpected uncompressed size in PROP chunk");
}

TEST(ContainerClasses, ReadClasses) {
  auto classesOf = [](std::initializer_list<Buffer> chunks) -> Result<ClassMap> {
    static std::vector<Buffer> keep;  // the chunks view the file
    keep.push_back(file(chunks));
    // A framing or decoding error is returned from here as well, so a table row sees the first
    // failure of either step.
    MORDWYN_ASSIGN_OR_RETURN(auto list, readChunksFiltered(view(keep.back())));
    return readClasses(list);
  };
  Buffer nameCut;  // name length says 10, body has 9 + 1
  putU32(nameCut, 1);
  putU32(nameCut, 10);
  nameCut.insert(nameCut.end(), {'a', 'b'});
  // The whole body would be 8 bytes of ID and name length, 4 of name, 1 format byte, a 4-byte
  // count and 4 bytes for one referent. Without referents that is 13 plus the name length, the
  // least an INST body can have.
  Buffer noCount = instBody(1, "Part", 1);
  noCount.resize(8 + 4 + 1 + 3);  // format byte, count cut short
  Buffer hugeName;  // a name length near 2^32 must not wrap the bounds test
  putU32(hugeName, 1);
  // 8 + 0xFFFFFFF8 is exactly 2^32, which a 32-bit sum would turn into 0 and accept.
  putU32(hugeName, 0xFFFFFFF8u);
  hugeName.insert(hugeName.end(), 8, 0);

  const struct {
    const char* name;
    Buffer inst;
    std::string want;
  } cases[] = {
      {"8 bytes", Buffer(8, 0), "Truncated INST chunk"},
      {"name cut", nameCut, "Truncated string value"},
      {"huge name length", hugeName, "Truncated string value"},
      {"count cut", noCount, "Truncated INST class data"},
      {"9 bytes, empty name", Buffer(9, 0), "Truncated INST class data"},
      {"12 bytes, empty name", Buffer(12, 0), "Truncated INST class data"},
      {"exactly 13 + L bytes", instBody(1, "Part", 0), ""},  // no referents for 0 instances
  };
  for (const auto& c : cases) {
    auto r = classesOf({chunk("INST", c.inst, Packing::LZ4)});
    EXPECT_EQ(r.ok() ? "" : r.error().message, c.want) << c.name;
  }

  // The two-byte PROP body is too short to parse, but readClasses takes notice of INST chunks
  // alone. Class 3 is declared twice, so three INST chunks give two entries.
  auto r = classesOf({chunk("INST", instBody(3, "Folder", 2)), chunk("PROP", Buffer(2, 0)),
                      chunk("INST", instBody(7, "Work\xFF\xFEspace", 1, true), Packing::Zstd),
                      chunk("INST", instBody(3, "Model", 4), Packing::LZ4)});
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(r->at(3).name, "Model");  // the later chunk replaces the earlier
  EXPECT_EQ(r->at(3).count, 4);
  EXPECT_FALSE(r->at(3).isService);
  EXPECT_EQ(r->at(7).name, "Work\xEF\xBF\xBDspace");  // one U+FFFD per invalid run
  EXPECT_TRUE(r->at(7).isService);

  // A file without INST chunks is not an error; it gives an empty map.
  auto none = classesOf({chunk("META", bytesOf("x"))});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // Format bytes other than 1 are not services.
  Buffer format2 = instBody(1, "X", 1);
  // With a one-letter name the format byte sits at 4 + 4 + 1 = 9.
  format2[9] = 2;
  auto two = classesOf({chunk("INST", format2)});
  ASSERT_TRUE(two.ok());
  EXPECT_FALSE(two->at(1).isService);
}

// The two functions differ in how they count. decodeASCIIReplace puts one U+FFFD for each byte
// above 0x7F, so three bad bytes give three. toValidUTF8 keeps valid sequences and puts one U+FFFD
// for a whole run of invalid bytes, so the same three give one.
TEST(ContainerText, DecodeASCIIReplaceAndValidUTF8) {
  const struct {
    std::string in, ascii, utf8;
  } cases[] = {
      {"INST", "INST", "INST"},
      {"a\x80z", "a\xEF\xBF\xBDz", "a\xEF\xBF\xBDz"},
      {"\xC3\xA9", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xC3\xA9"},  // valid é: two bytes for ASCII, kept as UTF-8
      {"x\xFF\xFE\xFDy", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy", "x\xEF\xBF\xBDy"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD"},        // cut sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD"},        // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", std::string(), "\xEF\xBF\xBD"},             // above U+10FFFF
      {"\xF0\x9F\x98\x80\x80", std::string(), "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD\xFF", std::string(), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a real U+FFFD is not part of a run
      {std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    // An empty ascii column means that the row is about UTF-8 only, not that empty text is
    // expected.
    if (!c.ascii.empty()) {
      EXPECT_EQ(decodeASCIIReplace(asBytes(c.in)), c.ascii) << c.in;
    }
    EXPECT_EQ(toValidUTF8(asBytes(c.in)), c.utf8) << c.in;
  }
}

}  // namespace
}  // namespace mordwyn::reconstruction
