/*
 * Loads the class description from gzip data or text and checks that it is either complete or
 * absent. The tests build small inputs in memory, damage them, stretch their lines to the reader's
 * limit, cut them into pieces and load them from several threads. The last test turns to the
 * catalogue built into the program and asks it for known facts about classes, members and types.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <iostream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "decompiler/types/roblox_api_catalogue.h"
#include "decompiler/types/roblox_api_dump.h"
#include "decompiler/types/roblox_tables.h"

namespace mordwyn::decompiler::types {
namespace {

// Packs the text into a single gzip member held in memory, so the tests need no data files.
std::vector<std::uint8_t> gzip(const std::string& text) {
  z_stream s{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
  // zlib wrapper.
  if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::vector<std::uint8_t> out(deflateBound(&s, text.size()) + 64);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  // One call with Z_FINISH must consume everything, which the buffer sized from deflateBound
  // allows. Any result other than Z_STREAM_END means that the output is incomplete.
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // The buffer was sized for the worst case. Without this cut its unused bytes would follow the
  // member, which is one of the damaged forms tested below.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Name is declared on Instance only, so finding it on Part shows that members are inherited.
const std::string smallText =
    "Class Object : <<<ROOT>>>\n"
    "Class Instance : Object\n"
    "\tProperty Instance.Name: string\n"
    "Class Part : Instance\n"
    "\tProperty Part.Anchored: boolean\n";

TEST(RobloxAPIDumpLoad, ValidMemberLoads) {
  auto d = loadRobloxAPIDumpGzip(gzip(smallText));
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_TRUE(d->hasMember("Part", "Name"));
  EXPECT_EQ(d->classes.size(), 3u);
}

TEST(RobloxAPIDumpLoad, DamagedGzipLeavesTheDescriptionAbsent) {
  const std::vector<std::uint8_t> good = gzip(smallText);
  // Applies one change to a fresh copy, so each row has a single fault and the good bytes stay as
  // they were.
  auto damaged = [&](auto change) {
    std::vector<std::uint8_t> bytes = good;
    change(bytes);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const std::string plain = smallText;
  // A gzip member ends with eight bytes, the CRC and then the length, four each. Flipping a bit at
  // size - 8 therefore breaks only the CRC, and at size - 4 only the length. The header written
  // here is ten bytes long, so bytes 12 and 13 already lie in the compressed data.
  const Case cases[] = {
      {"empty", {}},
      {"plain text", std::vector<std::uint8_t>(plain.begin(), plain.end())},
      {"bad magic", damaged([](auto& b) { b.at(0) ^= 0xFF; })},
      {"bad CRC", damaged([](auto& b) { b.at(b.size() - 8) ^= 0x01; })},
      {"bad length", damaged([](auto& b) { b.at(b.size() - 4) ^= 0x01; })},
      {"truncated trailer", damaged([](auto& b) { b.resize(b.size() - 3); })},
      {"truncated data", damaged([](auto& b) { b.resize(b.size() / 2); })},
      {"data after the member", damaged([](auto& b) { b.push_back(0); })},
      {"corrupt deflate data", damaged([](auto& b) { b.at(12) ^= 0xA5; b.at(13) ^= 0x5A; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(loadRobloxAPIDumpGzip(c.bytes).ok());
    // The same bytes through the holder that loads once: a failed load is seen as a null pointer,
    // and asking again gives the same answer.
    OnceLoadedRobloxAPIDump once(c.bytes);
    EXPECT_EQ(once.get(), nullptr);
    EXPECT_EQ(once.get(), nullptr);  // absent for good
  }
}

TEST(RobloxAPIDumpLoad, LinesMustFitTheLineReader) {
  // The prefix of the long line is 23 characters, so 1048552 filler characters bring it to
  // 1048575, one below the limit. The line feed then takes the last place, and the added "y"
  // pushes it out.
  const std::size_t limit = 1024 * 1024;
  // A line of limit - 1 bytes fits with its line feed; one byte more does not.
  const std::string fits = "Class Big : <<<ROOT>>> " + std::string(limit - 1 - 23, 'x');
  ASSERT_EQ(fits.size(), limit - 1);
  auto ok = parseRobloxAPIDump(fits + "\n\tProperty Big.Flag: boolean\n");
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_TRUE(ok->hasMember("Big", "Flag"));
  EXPECT_FALSE(parseRobloxAPIDump(fits + "y\n").ok());
  // The valid class lines before the long one do not rescue the load: the result is an error, not
  // a partial description.
  EXPECT_FALSE(parseRobloxAPIDump(smallText + std::string(2 * limit, 'z')).ok());

  // The long line is only white space, so its length is the reason for the refusal and not its
  // content. It also shows that the limit holds for unpacked data, since such a line compresses to
  // very little.
  const std::vector<std::uint8_t> longLine = gzip(smallText + "\t" + std::string(2 * limit, ' ') + "\n");
  EXPECT_FALSE(loadRobloxAPIDumpGzip(longLine).ok());
  EXPECT_EQ(OnceLoadedRobloxAPIDump(longLine).get(), nullptr);
}

TEST(RobloxAPIDumpLoad, LinesCutByTheReadersPiecesJoinUp) {
  // A class line with a long tag tail crosses several reads of the line reader.
  const std::string text = "Class Wide : <<<ROOT>>> [" + std::string(200000, 'T') + "]\n\tProperty Wide.Flag: boolean";
  std::size_t at = 0;
  // A reader that returns at most 7777 bytes a call, so the class line of over 200000 characters
  // needs at least 26 calls. Once at reaches the end n is 0, which tells the parser that the input
  // is finished.
  auto d = parseRobloxAPIDump([&](std::span<char> into) -> Result<std::size_t> {
    std::size_t n = std::min<std::size_t>({into.size(), text.size() - at, 7777});
    std::copy_n(text.data() + at, n, into.data());
    at += n;
    return n;
  });
  ASSERT_TRUE(d.ok());
  // The root marker is stored as an empty superclass name.
  EXPECT_EQ(d->findClass("Wide")->superclass, "");
  EXPECT_TRUE(d->hasMember("Wide", "Flag"));  // the last line has no line feed

  // An error from the reader ends parsing and reaches the caller with its message unchanged.
  auto failing = parseRobloxAPIDump([](std::span<char>) -> Result<std::size_t> { return Error::generic("disk on fire"); });
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error().message, "disk on fire");
}

TEST(RobloxAPIDumpLoad, ConcurrentFirstCallsSeeOneObject) {
  const std::vector<std::uint8_t> bytes = gzip(smallText);
  OnceLoadedRobloxAPIDump once(bytes);
  constexpr int threads = 8;
  std::vector<const RobloxAPIDump*> seen(threads, nullptr);
  // The latch holds every worker until all eight have arrived, so their first calls to get()
  // overlap as closely as possible. Each thread writes only its own element of seen, which is read
  // after the joins, so the vector needs no lock.
  std::latch start(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = once.get();
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_NE(seen[0], nullptr);
  for (const RobloxAPIDump* d : seen) EXPECT_EQ(d, seen[0]);
  EXPECT_TRUE(seen[0]->hasClass("Part"));
}

// The catalogue this build carries: facts a format slip (another layout, a
// lost type word, unfiltered security markers) would lose.
TEST(CarriedRobloxAPICatalogue, KnowsTheClassLibrary) {
  if (carriedRobloxAPICatalogue().empty()) GTEST_SKIP() << "built without a catalogue (MORDWYN_API_DUMP empty)";
  const auto started = std::chrono::steady_clock::now();
  // A separate load, so that the time measured is that of a real load even if the process-wide
  // description was already in memory. The checks below use the process-wide one.
  auto loaded = loadRobloxAPIDumpGzip(carriedRobloxAPICatalogue());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const RobloxAPIDump* d = defaultRobloxAPIDump();
  ASSERT_NE(d, nullptr);

  std::size_t members = 0;
  for (const auto& entry : d->classes) members += entry.second.allMembers.size();
  std::cout << "carried catalogue: " << carriedRobloxAPICatalogue().size() << " gzip bytes, " << d->classes.size()
            << " classes, " << d->enums.size() << " enums, " << members << " scriptable members, loaded in "
            << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
  // Lower bounds and not exact counts, so a newer catalogue with more classes still passes while
  // one that was mostly misread does not.
  EXPECT_GT(d->classes.size(), 800u);
  EXPECT_GT(members, 4000u);
  EXPECT_TRUE(d->hasEnum("KeyCode"));

  EXPECT_TRUE(d->hasMember("Part", "Anchored"));
  EXPECT_EQ(*d->propertyType("Part", "Anchored"), (InferredType{TypeKind::Boolean, false, ""}));
  EXPECT_EQ(*d->propertyType("Humanoid", "WalkSpeed"), (InferredType{TypeKind::Number, false, ""}));
  // An event is answered through the same question as a property, with the signal type as its
  // type.
  EXPECT_EQ(*d->propertyType("Part", "Touched"), (InferredType{TypeKind::Named, false, "RBXScriptSignal"}));
  EXPECT_TRUE(d->isSubtype("Part", "BasePart"));
  EXPECT_TRUE(d->isSubtype("Frame", "GuiBase2d"));
  // The nearest shared class is wanted: Part and MeshPart meet at BasePart, while Model is not a
  // BasePart and meets Part only higher up, at PVInstance.
  EXPECT_EQ(d->commonAncestor("Part", "MeshPart"), "BasePart");
  EXPECT_EQ(d->commonAncestor("Part", "Model"), "PVInstance");
  EXPECT_EQ(*d->methodReturnType("TweenService", "Create"), (InferredType{TypeKind::Named, false, "Tween"}));
  EXPECT_EQ(*d->methodReturnType("Part", "FindFirstChild"), (InferredType{TypeKind::Named, true, "Instance"}));
  // Where the catalogue and the fixed tables differ, the catalogue's word holds.
  EXPECT_EQ(*d->methodReturnType("Part", "WaitForChild"), (InferredType{TypeKind::Named, true, "Instance"}));
  // The fixed table says Instance where the catalogue says Instance?, so the pair of checks shows
  // that the two sources are kept apart.
  EXPECT_EQ(*robloxInstanceMethodReturnType("WaitForChild"), (InferredType{TypeKind::Named, false, "Instance"}));
  // Engine-only members are filtered out; plugin-only ones stay.
  EXPECT_FALSE(d->hasMember("Part", "Tags"));
  EXPECT_TRUE(d->hasMember("Part", "RobloxLocked"));

  EXPECT_TRUE(isRobloxClassName("Instance"));
  EXPECT_TRUE(isRobloxClassName("Sparkles"));
  // Class names are case-sensitive.
  EXPECT_FALSE(isRobloxClassName("part"));
}

}  // namespace
}  // namespace mordwyn::decompiler::types
