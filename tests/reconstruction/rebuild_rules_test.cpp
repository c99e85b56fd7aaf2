// What a rebuild changes in a file, with decompiling off or with a fake
// decompile function.
#include <gtest/gtest.h>

#include <iterator>
#include <map>

#include "rebuild_support.h"
#include "reconstruction/rebuild_plan.h"
#include "reconstruction/reconstruct.h"

namespace mordwyn::testing::rbx {
namespace {

using reconstruction::KindAny;
using reconstruction::KindRBXL;
using reconstruction::KindRBXM;
using reconstruction::Options;
using reconstruction::RebuildSeams;
using reconstruction::reconstructBytesWithKind;

// Supplies the defaults a test leaves out: default options, either file kind and empty seams. It
// calls the in-memory entry point that takes all four arguments, so a test can inject a fake
// function or demand a kind without touching the disk.
Result<reconstruction::RebuildResult> rebuild(const Buffer& file, const Options& options = {},
                                              reconstruction::FileKind expected = KindAny,
                                              const RebuildSeams& seams = {}) {
  return reconstructBytesWithKind(file, options, expected, seams);
}

// Script class 0 with two instances and no Source property, a Part class
// with a bytecode property of its own, and a PROP of a class no INST names.
Buffer scriptsWithoutSource() {
  // Tests address these chunks by index: the Script's Bytecode is chunk 3, and the builder adds
  // END as chunk 6. The mixed packings and the reserved word 0xBEEF make a chunk that was encoded
  // again differ from one that was copied, so keep both when editing.
  return file({
      chunk("INST", instBody(0, "Script", 2)),
      chunk("INST", instBody(1, "Part", 1)),
      chunk("PROP", propBody(0, "Name", kString, {"Alpha", "Beta"}), Packing::LZ4),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, {"bc-zero", "bc-one"}), Packing::Zstd, 0xBEEF),
      chunk("PROP", propBody(1, "Bytecode", kBytecode, {"part-bc"})),
      chunk("PROP", propBody(7, "Bytecode", kBytecode, {"orphan"})),
  });
}

// Without a Source property to fill, the rebuild turns the Bytecode chunk itself into a Source
// chunk, keeping its position and replacing its contents.
TEST(RebuildRules, NewSourceTakesTheBytecodeChunksPlace) {
  const Buffer input = scriptsWithoutSource();
  auto r = rebuild(input);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->kind, KindRBXM);
  // Fallbacks are counted per script instance and removals per property, so one Bytecode chunk
  // with two values gives 2 here and 1 below. The bytecode of the Part and of class 7 counts in
  // neither.
  EXPECT_EQ(r->statistics.fallbackCount, 2);
  EXPECT_EQ(r->statistics.removedBytecodeProperties, 1);
  EXPECT_EQ(r->statistics.decompiledCount, 0);
  EXPECT_TRUE(r->statistics.decompileFailures.empty());

  const auto in = chunksOf(input);
  const auto out = chunksOf(r->file);
  ASSERT_EQ(in.size(), out.size());
  // The 32 bytes ahead of the first chunk are the file header. The chunk comparison below does not
  // cover them, so they are compared here.
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 32, r->file.begin()));
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i == 3) continue;
    EXPECT_EQ(rawOf(in[i]), rawOf(out[i])) << "chunk " << i << " copied as stored";
  }
  // A property body does not carry its number of values, so the caller has to pass the instance
  // count of the class, here 2.
  const PropSummary source = propOf(out[3], 2);
  EXPECT_EQ(source.classID, 0u);
  EXPECT_EQ(source.name, "Source");
  EXPECT_EQ(source.type, kString);
  EXPECT_EQ(source.values, (std::vector<std::string>{"bc-zero", "bc-one"}));
  // A compressed length of 0 marks a chunk stored uncompressed, although the chunk it replaces was
  // packed with Zstd.
  EXPECT_EQ(compressedLength(out[3]), 0u);
  // The reserved header word comes over from the replaced chunk instead of being reset to zero.
  EXPECT_EQ(reservedWord(out[3]), 0xBEEFu);
}

// Source values of 0, 1, 2 and 5 bytes: only the first two are filled.
TEST(RebuildRules, ExistingSourceFilledOnlyBelowTwoBytes) {
  // The limit is a length of two bytes: "" and "x" give way to b0 and b1, while "ab" and "kept!"
  // stay and their bytecode goes unused.
  const Buffer input = file({
      chunk("INST", instBody(3, "LocalScript", 4)),
      chunk("PROP", propBody(3, "Source", kString, {"", "x", "ab", "kept!"}), Packing::Stored, 0x77),
      chunk("PROP", propBody(3, "Bytecode", kBytecode, {"b0", "b1", "b2", "b3"})),
  });
  auto r = rebuild(input);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->statistics.fallbackCount, 2);
  // The whole Bytecode property goes, including the values of the two scripts whose source was
  // kept.
  EXPECT_EQ(r->statistics.removedBytecodeProperties, 1);
  const auto out = chunksOf(r->file);
  ASSERT_EQ(out.size(), 3u);  // INST, Source, END
  EXPECT_EQ(out[1].name, "PROP");
  EXPECT_EQ(propOf(out[1], 4).values, (std::vector<std::string>{"b0", "b1", "ab", "kept!"}));
  // The filled chunk keeps the reserved word of the old Source chunk, since that is the chunk
  // being rewritten here.
  EXPECT_EQ(reservedWord(out[1]), 0x77u);
  EXPECT_EQ(out[2].name, "END");
}

// A Source chunk is written anew only if a value really changes, not merely because a job ran for
// one of its scripts.
TEST(RebuildRules, UnchangedSourceChunkKeptAsStored) {
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::vector<std::string> bytecode;
    std::int64_t fallbacks;
  };
  // In the second case the first source is shorter than two bytes, so a job runs and counts as one
  // fallback. Its bytecode is empty too, so the result equals the old value and the chunk needs no
  // rewrite.
  const Case cases[] = {
      {"every value 2 bytes or longer: no jobs", {"ab", "long source"}, {"b0", "b1"}, 0},
      {"the job's text equals the value it replaces", {"", "long source"}, {"", "b1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Buffer input = file({
        chunk("INST", instBody(0, "ModuleScript", 2)),
        chunk("PROP", propBody(0, "Source", kString, c.sources), Packing::LZ4),
        chunk("PROP", propBody(0, "Bytecode", kBytecode, c.bytecode)),
    });
    auto r = rebuild(input);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->statistics.fallbackCount, c.fallbacks);
    // Leaving Source untouched does not spare the Bytecode chunk, which is dropped in both cases.
    EXPECT_EQ(r->statistics.removedBytecodeProperties, 1);
    const auto in = chunksOf(input);
    const auto out = chunksOf(r->file);
    ASSERT_EQ(out.size(), 3u);
    // Raw bytes are compared because the decoded values would match even if the chunk had been
    // packed again.
    EXPECT_EQ(rawOf(out[1]), rawOf(in[1]));  // still LZ4-compressed, byte for byte
  }
}

TEST(RebuildRules, FilesWithoutScriptsComeBackUnchanged) {
  // The class decides what is a script, not the property: the Folder has a property of the
  // bytecode type, and it must survive.
  const Buffer input = file({
      chunk("META", bytesOf("opaque"), Packing::Zstd),
      chunk("INST", instBody(0, "Folder", 1)),
      chunk("PROP", propBody(0, "Name", kString, {"Stuff"})),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, {"not a script"})),
      chunk("PRNT", bytesOf("\x00\x01"), Packing::LZ4),
  });
  auto r = rebuild(input, Options{true, false, "", false});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->file, input);
  EXPECT_EQ(r->statistics.fallbackCount, 0);
  EXPECT_EQ(r->statistics.removedBytecodeProperties, 0);
  EXPECT_EQ(r->statistics.decompiledCount, 0);
  EXPECT_TRUE(r->statistics.decompileFailures.empty());
}

TEST(RebuildRules, KindChecks) {
  const Buffer model = scriptsWithoutSource();
  // The last argument writes Workspace as a service class. One such class is enough to make the
  // file a place, even with the ordinary Part beside it.
  const Buffer place = file({chunk("INST", instBody(0, "Workspace", 1, true)), chunk("INST", instBody(1, "Part", 1))});
  // A file with no classes has no service either, so it counts as a model.
  const Buffer empty = file({});
  struct Case {
    const Buffer* file;
    reconstruction::FileKind expected;
    const char* error;  // "" for success
  };
  // An expected kind of KindAny accepts both files. Otherwise a mismatch is an error that names
  // the detected kind first and the demanded kind second.
  const Case cases[] = {
      {&model, KindAny, ""},
      {&place, KindAny, ""},
      {&model, KindRBXM, ""},
      {&place, KindRBXL, ""},
      {&empty, KindRBXM, ""},
      {&model, KindRBXL, "Input is a binary rbxm file, expected rbxl"},
      {&place, KindRBXM, "Input is a binary rbxl file, expected rbxm"},
      {&empty, KindRBXL, "Input is a binary rbxm file, expected rbxl"},
  };
  for (const Case& c : cases) {
    auto r = rebuild(*c.file, {}, c.expected);
    // Tests the first character, since comparing the pointer with a literal would not compare the
    // text.
    if (*c.error == 0) {
      EXPECT_TRUE(r.ok()) << r.error().message;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  EXPECT_EQ(reconstruction::detectBinaryKind(model).value(), KindRBXM);
  EXPECT_EQ(reconstruction::detectBinaryKind(place).value(), KindRBXL);
  EXPECT_EQ(reconstruction::detectBinaryKind(empty).value(), KindRBXM);
  // XML files open with the same "<roblox" as binary ones and differ only from the next character
  // on, so a check of that shared prefix alone would let this one through.
  auto xml = reconstruction::detectBinaryKind(bytesOf("<roblox xmlns:xmime=\"http://www.w3.org/2005/05/xmlmime\">"));
  ASSERT_FALSE(xml.ok());
  EXPECT_EQ(xml.error().message, "Not a binary RBXM/RBXL file; XML files are unsupported");
  // The public operations check the kind as well.
  EXPECT_EQ(reconstruction::reconstructRBXL(model, {}).error().message, "Input is a binary rbxm file, expected rbxl");
  EXPECT_EQ(reconstruction::reconstructRBXM(place, {}).error().message, "Input is a binary rbxl file, expected rbxm");
  // This operation demands no kind, so the place that was refused just above is accepted.
  EXPECT_TRUE(reconstruction::reconstructBytes(place, {}).ok());
}

// Each of these inputs fails the rebuild as a whole with one message, and no partly rebuilt file
// is returned.
TEST(RebuildRules, PlanErrors) {
  // Bytecode properties are recognised by their value type: the second one is called "Other" and
  // still counts as a duplicate.
  const Buffer twoBytecode = file({
      chunk("INST", instBody(9, "Script", 1)),
      chunk("PROP", propBody(9, "Bytecode", kBytecode, {"a"})),
      chunk("PROP", propBody(9, "Other", kBytecode, {"b"})),
  });
  // Source properties are recognised by name, and a second one for the same class is refused
  // because it would be unclear which to fill.
  const Buffer twoSource = file({
      chunk("INST", instBody(4, "CoreScript", 1)),
      chunk("PROP", propBody(4, "Source", kString, {"a"})),
      chunk("PROP", propBody(4, "Source", kString, {"b"})),
      chunk("PROP", propBody(4, "Bytecode", kBytecode, {"c"})),
  });
  // A PROP header cut short, in a class the rebuild never changes.
  const Buffer badHeader = file({
      chunk("INST", instBody(0, "Script", 1)),
      chunk("INST", instBody(1, "Part", 1)),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, {"x"})),
      chunk("PROP", Buffer{1, 0, 0, 0, 9, 0, 0, 0, 'S', 'i'}),
  });
  // The class declares two instances but the body holds one value, so reading the second value's
  // length runs past the end.
  const Buffer badValues = file({
      chunk("INST", instBody(0, "Script", 2)),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, {"only one"})),
  });
  // Reading errors come before class errors, whichever chunk comes first.
  const Buffer lz4 = lz4Block(propBody(0, "Bytecode", kBytecode, {"x"}));
  // The INST body has four bytes of class id and just one of the four bytes of the name length, so
  // it cannot be parsed as a class. The PROP chunk after it declares 999 uncompressed bytes, which
  // its data does not unpack to, and that later error is the one reported.
  const Buffer badClassThenBadChunk = file({
      chunk("INST", Buffer{0, 0, 0, 0, 1}),
      rawChunk("PROP", static_cast<std::uint32_t>(lz4.size()), 999, lz4),
  });
  // For badHeader, the body gives class id 1 and a name length of 9 but ends after "Si", hence the
  // message about a string value.
  const std::pair<const Buffer*, const char*> cases[] = {
      {&twoBytecode, "Multiple Bytecode properties found for class Script (class id 9)"},
      {&twoSource, "Multiple Source properties found for class CoreScript (class id 4)"},
      {&badHeader, "Truncated string value"},
      {&badValues, "Truncated string length"},
      {&badClassThenBadChunk, "Unexpected uncompressed size in PROP chunk"},
  };
  for (const auto& [input, message] : cases) {
    auto r = rebuild(*input);
    ASSERT_FALSE(r.ok()) << message;
    EXPECT_EQ(r.error().message, message);
  }
}

// The class a file names last for an id is the one its properties belong
// to, wherever the INST chunks stand; the reader lets property bodies go by
// the classes it has seen so far, so these orders test that it never loses one.
TEST(RebuildRules, PropertiesBelongToTheLastClassOfTheirId) {
  // The property chunks are shared by all three cases, so only the place and the order of the INST
  // chunks vary.
  const Buffer name = chunk("PROP", propBody(0, "Name", kString, {"A", "B"}), Packing::LZ4);
  const Buffer bytecode = chunk("PROP", propBody(0, "Bytecode", kBytecode, {"bc-a", "bc-b"}), Packing::LZ4);
  const Buffer script = chunk("INST", instBody(0, "Script", 2));
  const Buffer folder = chunk("INST", instBody(0, "Folder", 2));
  // The Source takes over the index of the Bytecode chunk: 1 in {name, bytecode, script}, and 2
  // once a Folder chunk stands in front.
  const struct {
    const char* what;
    Buffer input;
    int sourceAt;  // the chunk that becomes the Source, or -1: the file stays as it is
  } cases[] = {
      {"properties before any class", file({name, bytecode, script}), 1},
      {"a Folder named a Script after its properties", file({folder, name, bytecode, script}), 2},
      {"a Script named a Folder after its properties", file({script, name, bytecode, folder}), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = rebuild(c.input);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->statistics.fallbackCount, c.sourceAt < 0 ? 0 : 2);
    if (c.sourceAt < 0) {
      // With the id ending up as a Folder there is no script left, so even the Bytecode chunk must
      // come back as it was.
      EXPECT_EQ(r->file, c.input);
      continue;
    }
    const auto in = chunksOf(c.input);
    const auto out = chunksOf(r->file);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (static_cast<int>(i) != c.sourceAt) {
        EXPECT_EQ(rawOf(out[i]), rawOf(in[i])) << i;
        continue;
      }
      const PropSummary source = propOf(out[i], 2);
      EXPECT_EQ(source.name, "Source");
      EXPECT_EQ(source.values, (std::vector<std::string>{"bc-a", "bc-b"}));
    }
  }
}

TEST(RebuildInput, OnlyTheBodiesOfScriptClassesStay) {
  // Script class 0 has one property of each sort: three that the rebuild uses and Tags, which it
  // does not. The Part and class 7 repeat some of those names to show that the name alone does not
  // keep a body.
  const Buffer input = file({
      chunk("INST", instBody(0, "Script", 1), Packing::LZ4),
      chunk("INST", instBody(1, "Part", 2), Packing::LZ4),
      chunk("PROP", propBody(0, "Name", kString, {"Main"}), Packing::LZ4),
      chunk("PROP", propBody(0, "Bytecode", kBytecode, {"bc"}), Packing::Zstd),
      chunk("PROP", propBody(0, "Source", kString, {""}), Packing::LZ4),
      chunk("PROP", propBody(0, "Tags", kString, {"t"}), Packing::LZ4),
      chunk("PROP", propBody(1, "Name", kString, {"Part", "Part"}), Packing::LZ4),
      chunk("PROP", propBody(1, "Bytecode", kBytecode, {"a", "b"}), Packing::LZ4),
      chunk("PROP", propBody(7, "Name", kString, {"no class"}), Packing::LZ4),
      chunk("PRNT", bytesOf("parents"), Packing::LZ4),
  });
  auto read = reconstruction::readRebuildInput(input);
  ASSERT_TRUE(read.ok()) << read.error().message;
  // INST, the script's Name, Bytecode, Source, Tags, the Part's two, the
  // property of no class, PRNT, END.
  const bool kept[] = {false, false, true, true, true, false, false, false, true, false, false};
  // Dropping a body does not drop its chunk. All eleven entries stay in file order, because the
  // output is still put together from them.
  ASSERT_EQ(read->chunks.size(), std::size(kept));
  for (std::size_t i = 0; i < std::size(kept); ++i) {
    const Chunk& c = read->chunks[i];
    EXPECT_EQ(!c.body.empty(), kept[i]) << i;
    const bool decoded = c.name == "INST" || c.name == "PROP";  // PRNT and END are only framed
    // An empty body has two possible causes, and this flag tells them apart: the body was decoded
    // and then let go, or it was never decoded at all, as with PRNT and END.
    EXPECT_EQ(c.released, decoded && !kept[i]) << i;
  }
  // The class names and counts outlive the INST bodies they were parsed from, which have been
  // released by now.
  EXPECT_EQ(read->classes.at(0).name, "Script");
  EXPECT_EQ(read->classes.at(1).count, 2);
}

TEST(RebuildRules, DecompilerPreparedOncePerRebuildBeforeTheFileIsRead) {
  const Buffer input = scriptsWithoutSource();
  // Both logs are captured by reference and must outlive the rebuilds below. One records each
  // request to prepare a function, the other each call of the prepared function.
  std::vector<std::string> prepared;
  std::vector<bool> onWorker;
  RebuildSeams seams;
  // One processor keeps both jobs on the calling thread. The fake can then append to the log
  // without a lock, and the results have a fixed order.
  seams.processors = 1;
  seams.decompiler = [&](const Options& o) -> Result<reconstruction::DecompileFn> {
    prepared.push_back(o.smartTypes);
    if (o.smartTypes == "luau") return Error::generic("no system named luau");
    // The setting is copied into the inner function, since the options are a reference parameter
    // that need not live as long as the function returned.
    return reconstruction::DecompileFn([&, types = o.smartTypes](ByteView bc, bool, std::string_view name,
                                                                 bool worker) -> Result<std::string> {
      onWorker.push_back(worker);
      return "-- " + types + " " + std::string(name) + " " + textOf(bc);
    });
  };
  // Not asked when decompiling is off.
  EXPECT_TRUE(rebuild(input, Options{false, false, "luau", false}, KindAny, seams).ok());
  EXPECT_TRUE(prepared.empty());
  auto r = rebuild(input, Options{true, false, "luau", false}, KindAny, seams);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "no system named luau");
  EXPECT_EQ(prepared, (std::vector<std::string>{"luau"}));  // passed on exactly as given
  // Asked before the file is looked at.
  auto notAFile = rebuild(bytesOf("junk"), Options{true, false, "luau", false}, KindAny, seams);
  ASSERT_FALSE(notAFile.ok());
  // Junk input would fail the kind check with another message, so getting the seam's message again
  // proves that the seam ran first.
  EXPECT_EQ(notAFile.error().message, r.error().message);

  // Both failed rebuilds above left an entry, which would spoil the count of the next one.
  prepared.clear();
  auto ok = rebuild(input, Options{true, false, "none", false}, KindAny, seams);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(prepared, (std::vector<std::string>{"none"}));  // once for both scripts
  EXPECT_EQ(onWorker, (std::vector<bool>{false, false}));
  // The function receives the value of the Name property along with the bytecode, and its result
  // becomes the source unaltered: "none", "Alpha" and "bc-zero" give "-- none Alpha bc-zero".
  EXPECT_EQ(propOf(chunksOf(ok->file)[3], 2).values,
            (std::vector<std::string>{"-- none Alpha bc-zero", "-- none Beta bc-one"}));
}

TEST(RebuildRules, WithoutADecompilerEveryScriptFails) {
  auto r = rebuild(scriptsWithoutSource(), Options{true, false, "none", false});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->statistics.fallbackCount, 2);
  EXPECT_EQ(r->statistics.decompiledCount, 0);
  ASSERT_EQ(r->statistics.decompileFailures.size(), 2u);
  EXPECT_EQ(r->statistics.decompileFailures[1].reason, "Decompiler not available");
  const auto out = chunksOf(r->file);
  EXPECT_EQ(propOf(out[3], 2).values, (std::vector<std::string>{"bc-zero", "bc-one"}));
}

// Every real file of the test data: none holds compiled bytecode, so each
// comes back byte for byte, except one whose malformed PROP header (in a
// class the rebuild never changes) fails the whole rebuild.
TEST(RebuildRules, RealFilesComeBackByteForByte) {
  // Keyed by file name, an entry overrides the kind that the suffix suggests and gives the
  // expected error, where an empty text means success.
  const std::map<std::string, std::pair<reconstruction::FileKind, const char*>> special = {
      {"lighting-with-int32-attribute.rbxm", {KindRBXL, ""}},  // its one class is written as a service
      {"optionalcoordinateframe-models-3dde3f3.rbxm", {KindRBXM, "Missing PROP value type"}},
  };
  std::size_t seen = 0;
  for (const char* suffix : {".rbxm", ".rbxl"}) {
    for (const auto& path : dataFiles("rbx", suffix)) {
      SCOPED_TRACE(path.string());
      const Buffer input = readFile(path);
      // Index 4 is the last letter of the suffix, the only one in which the two differ.
      auto kind = suffix[4] == 'l' ? KindRBXL : KindRBXM;
      std::string error;
      if (auto it = special.find(path.filename().string()); it != special.end()) {
        kind = it->second.first;
        error = it->second.second;
      }
      // Detection is checked before the rebuild, so it has to succeed even for the file whose
      // rebuild then fails.
      EXPECT_EQ(reconstruction::detectBinaryKind(input).value(), kind);
      auto r = rebuild(input);
      if (!error.empty()) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, error);
        continue;
      }
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r->file, input);
      EXPECT_EQ(r->kind, kind);
      EXPECT_EQ(r->statistics.fallbackCount, 0);
      EXPECT_EQ(r->statistics.removedBytecodeProperties, 0);
      ++seen;
    }
  }
  // Guards against a pass with no work done: if the data directory were empty, the loops would
  // check nothing. The file that fails is not counted.
  EXPECT_GE(seen, 7u);
}

}  // namespace
}  // namespace mordwyn::testing::rbx
