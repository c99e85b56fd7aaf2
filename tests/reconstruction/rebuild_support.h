// Reading rebuilt files back in tests, and fake decompile functions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_builder.h"
#include "support/test_data.h"
#include "reconstruction/container.h"
#include "reconstruction/reconstruct.h"

namespace mordwyn::testing::rbx {

using reconstruction::ByteView;
using reconstruction::Chunk;

inline std::string textOf(ByteView v) { return std::string(v.begin(), v.end()); }

// A decompiler that hands every rebuild the same function.
inline reconstruction::DecompilerSeam fixedDecompiler(reconstruction::DecompileFn fn) {
  return [fn = std::move(fn)](const reconstruction::Options&) -> Result<reconstruction::DecompileFn> { return fn; };
}

// Every chunk of a file, all decoded; fails the test on a malformed file.
inline std::vector<Chunk> chunksOf(const Buffer& file) {
  auto chunks = reconstruction::readChunksFiltered(file);
  if (!chunks.ok()) {
    ADD_FAILURE() << chunks.error().message;
    return {};
  }
  return std::move(chunks).value();
}

struct PropSummary {
  std::uint32_t classID;
  std::string name;
  int type;
  std::vector<std::string> values;  // for string and bytecode properties
};

// The PROP chunks of a file in order; values read with `count` per class.
inline PropSummary propOf(const Chunk& chunk, std::int64_t count) {
  auto header = reconstruction::parsePropHeader(chunk.body);
  EXPECT_TRUE(header.ok());
  if (!header.ok()) return {};
  PropSummary s{header->classID, header->name, header->type, {}};
  if (header->type == 1 || header->type == 29) {
    auto values = reconstruction::readStringValues(chunk.body, header->valuesOffset, count);
    EXPECT_TRUE(values.ok()) << (values.ok() ? "" : values.error().message);
    if (values.ok())
      for (ByteView v : *values) s.values.push_back(textOf(v));
  }
  return s;
}

inline std::uint32_t reservedWord(const Chunk& chunk) {
  return static_cast<std::uint32_t>(chunk.header[12]) | static_cast<std::uint32_t>(chunk.header[13]) << 8 |
         static_cast<std::uint32_t>(chunk.header[14]) << 16 | static_cast<std::uint32_t>(chunk.header[15]) << 24;
}

inline std::uint32_t compressedLength(const Chunk& chunk) {
  return static_cast<std::uint32_t>(chunk.header[4]) | static_cast<std::uint32_t>(chunk.header[5]) << 8 |
         static_cast<std::uint32_t>(chunk.header[6]) << 16 | static_cast<std::uint32_t>(chunk.header[7]) << 24;
}

inline Buffer rawOf(const Chunk& chunk) { return Buffer(chunk.raw.begin(), chunk.raw.end()); }

}  // namespace mordwyn::testing::rbx
