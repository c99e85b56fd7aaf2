// decompressChunk: LZ4 blocks and Zstandard frames, the size rules and the
// shared decoder.
#include <gtest/gtest.h>

#include <thread>

#include "reconstruction/container.h"
#include "reconstruction/container_builder.h"

namespace mordwyn::reconstruction {
namespace {

using namespace mordwyn::testing::rbx;


// Repeatable data that compresses well but is not constant: a pattern of period 13 that rises by
// one every 100 bytes. Byte 250 is 1750 % 13 + 2 = 10. At the sizes used here the values stay far
// below 256, so the cast never wraps.
Buffer sample(std::size_t n) {
  Buffer b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) % 13 + (i / 100));
  return b;
}

// What decompressChunk gives: the bytes, or "!" and the message.
std::string outcome(const Buffer& payload, std::uint64_t u) {
  auto r = decompressChunk(view(payload), u);
  // The marker is unambiguous for these inputs, as none of the expected outputs starts with "!".
  if (!r.ok()) return "!" + r.error().message;
  return std::string(r->begin(), r->end());
}

TEST(ContainerDecompress, SizeRules) {
  const Buffer body = sample(3000);
  const std::string text(body.begin(), body.end());
  const Buffer zstd = zstdFrame(body);
  const Buffer zstdNoSize = zstdFrame(body, false);
  const Buffer lz4 = lz4Block(body);
  // Compressing nothing still yields a block with a token byte, so this differs from the payload
  // with no bytes at all. Both must decode to nothing when 0 is declared.
  const Buffer lz4Empty = lz4Block({});
  const Buffer lz4Five = lz4Block(bytesOf("hello"));
  // One byte more than the 64-byte scratch used when 0 is declared, so decoding fails there
  // instead of reporting the real size as it does for "hello".
  const Buffer lz4Long = lz4Block(Buffer(65, 'z'));
  const Buffer magicOnly = {0x28, 0xB5, 0x2F, 0xFD};
  // Two frames back to back, 3 + 4 = 7 bytes of content, which must come out as one result.
  Buffer twoFrames = zstdFrame(bytesOf("abc"));
  putBytes(twoFrames, zstdFrame(bytesOf("defg")));

  // The declared size is an upper limit, not an exact length: a 3000-byte body declared as 3001
  // comes back as 3000 bytes, while 2999 is an error. The ceiling is checked before the payload
  // format, so 4294967295 is refused with the same message for a zstd payload. 536870913 is 512
  // MiB plus one.
  const struct {
    const char* name;
    Buffer payload;
    std::uint64_t u;
    std::string want;  // "!" + message for errors
  } cases[] = {
      {"ceiling", lz4, 536870913, "!Invalid uncompressed chunk size: 536870913"},
      {"ceiling before the zstd magic", zstd, 0xFFFFFFFFu, "!Invalid uncompressed chunk size: 4294967295"},
      {"zstd exact", zstd, 3000, text},
      {"zstd shorter than declared is returned", zstd, 3001, text},
      {"zstd longer than declared", zstd, 2999, "!Decompressed zstd chunk exceeds expected size 2999"},
      {"zstd without content size, exact", zstdNoSize, 3000, text},
      {"zstd without content size, shorter", zstdNoSize, 4000, text},
      // One byte over fills the buffer exactly; more overflows it.
      {"zstd without content size, one byte longer", zstdNoSize, 2999, "!Decompressed zstd chunk exceeds expected size 2999"},
      {"zstd without content size, far longer", zstdNoSize, 1000, "!Decompressed zstd chunk exceeds expected size 1000"},
      {"zstd into 0", zstdNoSize, 0, "!Decompressed zstd chunk exceeds expected size 0"},
      {"concatenated zstd frames", twoFrames, 7, "abcdefg"},
      {"concatenated zstd frames, longer", twoFrames, 6, "!Decompressed zstd chunk exceeds expected size 6"},
      {"lz4 exact", lz4, 3000, text},
      {"lz4 shorter than declared", lz4, 5000, text},
      {"lz4 declared 0, empty payload", {}, 0, ""},
      {"lz4 declared 0, block of nothing", lz4Empty, 0, ""},
      {"lz4 declared 0, block of 5 bytes", lz4Five, 0, "!Unexpected uncompressed size 5 (expected 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.payload, c.u), c.want) << c.name;

  // Decoder errors pass through in the decoders' own words.
  const struct {
    const char* name;
    Buffer payload;
    std::uint64_t u;
    // For the zstd rows this is only "!", so the test does not depend on the library's wording.
    std::string prefix;
  } failures[] = {
      {"lz4 longer than declared", lz4, 2999, "!Invalid LZ4 block"},
      {"lz4 declared 0, beyond the 64-byte scratch", lz4Long, 0, "!Invalid LZ4 block"},
      {"lz4 garbage", {0xF0, 0x01}, 10, "!Invalid LZ4 block"},
      {"zstd magic only", magicOnly, 10, "!"},
      {"zstd cut short", Buffer(zstd.begin(), zstd.end() - 5), 3000, "!"},
      {"zstd frame then garbage", [&] { Buffer b = zstd; b.push_back(1); return b; }(), 3000, "!"},
  };
  for (const auto& f : failures) {
    const std::string got = outcome(f.payload, f.u);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(got.rfind(f.prefix, 0), 0u) << f.name << ": " << got;
    // With a bare "!" prefix an empty message would pass the line above, so something has to
    // follow the marker.
    EXPECT_GT(got.size(), 1u) << f.name;
  }
}

TEST(ContainerDecompress, HighlyCompressedPayloads) {
  // Buffers are capped by what a payload can expand to; the densest real
  // payloads still fit.
  const Buffer zeros(4 << 20, 0);
  const Buffer block = lz4Block(zeros);
  // Confirms that the payload really is dense, since otherwise the test would not come near the
  // cap: 4194304 / 200 allows at most 20971 bytes. The zstd check below is stricter, at 1/1000.
  ASSERT_LT(block.size(), zeros.size() / 200);
  auto lz4 = decompressChunk(view(block), zeros.size());
  ASSERT_TRUE(lz4.ok()) << lz4.error().message;
  EXPECT_EQ(*lz4, zeros);

  for (bool declared : {true, false}) {
    const Buffer frame = zstdFrame(zeros, declared);
    ASSERT_LT(frame.size(), zeros.size() / 1000);
    auto ok = decompressChunk(view(frame), zeros.size());
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(*ok, zeros);
    // One byte too few must still fail at this density, whether or not the frame states its
    // content size.
    auto over = decompressChunk(view(frame), zeros.size() - 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message, format("Decompressed zstd chunk exceeds expected size %zu", zeros.size() - 1));
  }
}

TEST(ContainerDecompress, SharedDecoderIsMadeOnce) {
  auto a = sharedZstdDecoder();
  auto b = sharedZstdDecoder();
  ASSERT_TRUE(a.ok() && b.ok());
  // Compares the decoders held by the two results, not the results themselves.
  EXPECT_EQ(*a, *b);
}

TEST(ContainerDecompressConcurrency, ThreadsShareTheDecoder) {
  std::vector<Buffer> bodies, frames;
  for (std::size_t i = 0; i < 8; ++i) {
    // The sizes run from 1000 to 4619 and are all different, so a thread that received another's
    // output would notice. Even frames declare their content size and odd ones do not, which mixes
    // both decoding paths.
    bodies.push_back(sample(1000 + 517 * i));
    frames.push_back(zstdFrame(bodies.back(), i % 2 == 0));
  }
  // One counter per thread, so no lock is needed. The counters are read only after the joins.
  std::vector<int> failures(bodies.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < bodies.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // Shifts the frame by one each round: thread 3 in round 6 takes (3 + 6) % 8 = 1. Within
        // the same round no two threads have the same frame.
        const std::size_t i = (t + round) % bodies.size();
        auto r = decompressChunk(view(frames[i]), bodies[i].size());
        // The ok() test has to come first, because a failed result has no bytes to compare.
        if (!r.ok() || *r != bodies[i]) ++failures[t];
      }
    });
  for (auto& t : threads) t.join();
  for (std::size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace mordwyn::reconstruction
