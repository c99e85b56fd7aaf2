// The real Roblox files of the test data through the container reader.
#include <gtest/gtest.h>

#include <cstring>

#include "reconstruction/container.h"
#include "support/test_data.h"

namespace mordwyn::reconstruction {
namespace {

using mordwyn::testing::dataFiles;
using mordwyn::testing::readFile;

// Runs the reader over real model and place files, where the other container tests use small ones
// made in memory. Each file is read into a buffer that must outlive the chunks, since they are
// views of it. The tests then check that the chunks add up to the file, that every chunk can be
// stored uncompressed without changing its body, and that classes and string properties parse.
// INST chunks are read before PROP chunks are looked into, because the instance count of a
// property comes from its class.
std::vector<std::filesystem::path> realFiles() {
  auto files = dataFiles("rbx", ".rbxm");
  auto places = dataFiles("rbx", ".rbxl");
  files.insert(files.end(), places.begin(), places.end());
  return files;
}

// Reads a little-endian u32 without relying on the reader's own helper. It starts with the highest
// byte and shifts it up: the bytes 01 02 00 00 give 0x0201, or 513. The caller must leave four
// bytes after the offset.
std::uint32_t headerWord(ByteView header, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | header[at + i];
  return v;
}

TEST(ContainerRealFiles, EveryChunkDecodesAndCopiesBack) {
  const auto files = realFiles();
  // Without a fixed number, a missing data directory would leave the loop empty and the test would
  // pass without checking anything.
  ASSERT_EQ(files.size(), 8u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto data = readFile(path);
    const ByteView bytes(data.data(), data.size());
    ASSERT_TRUE(validateHeader(bytes).ok());
    auto chunks = readChunksFiltered(bytes);
    ASSERT_TRUE(chunks.ok()) << chunks.error().message;
    ASSERT_GE(chunks->size(), 2u);
    EXPECT_EQ(chunks->back().name, "END");

    std::vector<std::uint8_t> rebuilt(data.begin(), data.begin() + 32);
    std::vector<std::uint8_t> restored(data.begin(), data.begin() + 32);
    for (const Chunk& c : *chunks) {
      // The word at offset 8 is the uncompressed length, which must match the body whether it was
      // stored or decoded.
      EXPECT_EQ(c.body.size(), headerWord(c.header, 8)) << c.name;
      rebuilt.insert(rebuilt.end(), c.raw.begin(), c.raw.end());
      // The old header is passed along so that its last word, at offset 12, is carried over. The
      // second read below checks that it was.
      auto stored = encodeChunk(c.name, c.body, c.header);
      ASSERT_TRUE(stored.ok()) << stored.error().message;
      restored.insert(restored.end(), stored->begin(), stored->end());
    }
    EXPECT_EQ(rebuilt, data);

    // Storing every chunk uncompressed keeps every body.
    auto again = readChunksFiltered(ByteView(restored.data(), restored.size()));
    ASSERT_TRUE(again.ok()) << again.error().message;
    ASSERT_EQ(again->size(), chunks->size());
    for (std::size_t i = 0; i < chunks->size(); ++i) {
      const Chunk& a = (*chunks)[i];
      const Chunk& b = (*again)[i];
      EXPECT_EQ(b.name, a.name);
      // This must stop the test on a mismatch: std::equal takes no end for the second range and
      // would read past a shorter body.
      ASSERT_EQ(b.body.size(), a.body.size());
      EXPECT_TRUE(std::equal(a.body.begin(), a.body.end(), b.body.begin())) << a.name;
      EXPECT_EQ(headerWord(b.header, 12), headerWord(a.header, 12));
    }
  }
}

TEST(ContainerRealFiles, ClassesAndProperties) {
  for (const auto& path : realFiles()) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const auto data = readFile(path);
    auto chunks = readChunksFiltered(ByteView(data.data(), data.size()));
    ASSERT_TRUE(chunks.ok()) << chunks.error().message;
    auto classes = readClasses(*chunks);
    ASSERT_TRUE(classes.ok()) << classes.error().message;
    ASSERT_FALSE(classes->empty());
    bool service = false;
    for (const auto& [id, group] : *classes) service = service || group.isService;
    EXPECT_EQ(service, name == "baseplate-413.rbxl" || name == "lighting-with-int32-attribute.rbxm");

    // Header errors are collected instead of failing at once, because one of the files is expected
    // to have exactly one PROP chunk that ends right after its name.
    std::vector<std::string> propErrors;
    for (const Chunk& c : *chunks) {
      if (c.name != "PROP") continue;
      auto h = parsePropHeader(c.body);
      if (!h.ok()) {
        propErrors.push_back(h.error().message);
        continue;
      }
      if (h->type != kPropTypeString) continue;
      auto values = readStringValues(c.body, h->valuesOffset, classes->at(h->classID).count);
      // The message is put together only if the check fails, so error() is not called on a good
      // result.
      EXPECT_TRUE(values.ok()) << h->name << ": " << values.error().message;
    }
    if (name == "optionalcoordinateframe-models-3dde3f3.rbxm")
      EXPECT_EQ(propErrors, std::vector<std::string>{"Missing PROP value type"});
    else
      EXPECT_TRUE(propErrors.empty());
  }
}

TEST(ContainerRealFiles, ModuleScriptSource) {
  const auto data = readFile(mordwyn::testing::dataPath("rbx/default-inserted-modulescript.rbxm"));
  // INST is needed next to PROP for the class name and the instance count. END is not selected,
  // and the read succeeds without it.
  auto chunks = readChunksFiltered(ByteView(data.data(), data.size()),
                                   [](std::string_view n) { return n == "INST" || n == "PROP"; });
  ASSERT_TRUE(chunks.ok());
  auto classes = readClasses(*chunks);
  ASSERT_TRUE(classes.ok());
  // The checks on the source sit inside a conditional loop, so without this flag a file with no
  // Source property would pass.
  bool sawSource = false;
  for (const Chunk& c : *chunks) {
    if (c.name != "PROP") continue;
    auto h = parsePropHeader(c.body);
    ASSERT_TRUE(h.ok());
    if (h->name != "Source") continue;
    EXPECT_EQ(classes->at(h->classID).name, "ModuleScript");
    EXPECT_EQ(h->type, kPropTypeString);
    auto values = readStringValues(c.body, h->valuesOffset, classes->at(h->classID).count);
    ASSERT_TRUE(values.ok());
    ASSERT_EQ(values->size(), 1u);
    EXPECT_NE(asText((*values)[0]).find("local module = {}"), std::string_view::npos);
    sawSource = true;
  }
  EXPECT_TRUE(sawSource);
}

}  // namespace
}  // namespace mordwyn::reconstruction
