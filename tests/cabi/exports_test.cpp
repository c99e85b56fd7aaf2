// The exported functions as a host calls them: version, argument checks,
// status codes and statistics, kind detection, and what a rebuild makes of
// real files and of scripts holding compiled Luau.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host_file.h"
#include "mordwyn_version.h"
#include "support/test_data.h"

namespace {

using host::Bytes;
using host::call;

// In the tests below kModel is accepted as rbxm and kPlace as rbxl. kPlace declares the Script
// class with no instances, so a rebuild has nothing to change in it.
const Bytes kModel = host::oneScriptModel();
const Bytes kPlace = host::model({host::inst(0, "Workspace", 1, true), host::inst(1, "Script", 0)});

// The three exports share one signature, so the same checks can loop over them; the name only
// labels failures.
const std::pair<const char*, host::BufferExport> kBufferExports[] = {
    {"mordwyn_bytes", mordwyn_bytes},
    {"mordwyn_rbxm", mordwyn_rbxm},
    {"mordwyn_rbxl", mordwyn_rbxl},
};

TEST(Exports, VersionFreeAndClearCache) {
  const char* v = mordwyn_version();
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, MORDWYN_VERSION_TEXT);
  // The header's version numbers are the library's.
  EXPECT_EQ(std::to_string(MORDWYN_VERSION_MAJOR) + "." + std::to_string(MORDWYN_VERSION_MINOR) + "." +
                std::to_string(MORDWYN_VERSION_PATCH),
            v);
  // Compares addresses: repeated calls must return the same pointer, and neither freeing null nor
  // clearing the cache may change it.
  EXPECT_EQ(mordwyn_version(), v);
  mordwyn_free(nullptr);
  mordwyn_clear_cache();
  EXPECT_EQ(mordwyn_version(), v);
}

TEST(Exports, ArgumentChecksInOrder) {
  static const unsigned char byte = 0;
  // This address lies 16 bytes below the point where addresses wrap to zero, so a length of 17
  // runs past it. It must never be read, only refused.
  const auto* nearTheEnd = reinterpret_cast<const unsigned char*>(UINTPTR_MAX - 15);
  struct Case {
    const unsigned char* data;
    size_t len;
    const char* message;
  };
  // Cases that break two rules fix the order of the checks: null with length 0 reports the empty
  // input, not the null pointer.
  const Case cases[] = {
      {nullptr, 0, "input data is empty"},  // the length is tested first
      {&byte, 0, "input data is empty"},
      {nullptr, 5, "input data pointer is null"},
      {&byte, static_cast<size_t>(INT64_MAX) + 1, "input data length out of range"},
      {&byte, SIZE_MAX, "input data length out of range"},
      {nearTheEnd, 17, "input data length out of range"},
  };
  for (const auto& [name, fn] : kBufferExports) {
    SCOPED_TRACE(name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      const host::Call r = call(fn, c.data, c.len);
      EXPECT_EQ(r.status, MORDWYN_STATUS_BAD_INPUT);
      EXPECT_EQ(r.error, c.message);
      EXPECT_TRUE(r.dataNull);
      EXPECT_TRUE(r.statsNull);
    }
    // Missing output pointers come before every input check; what was given is still cleared.
    size_t len = 7;
    // Values a host might leave uninitialised. Starting from 7 and 1 instead of zero shows that
    // the call itself cleared them.
    char* stats = reinterpret_cast<char*>(1);
    char* error = nullptr;
    // Null data of length 0 would also fail as empty input, so getting the message about the
    // output pointers shows that they are tested first.
    EXPECT_EQ(fn(nullptr, 0, 0, 0, nullptr, 0, nullptr, &len, &stats, &error), MORDWYN_STATUS_BAD_INPUT);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(stats, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "out_data and out_data_len pointers must be non-null");
    mordwyn_free(error);
    // The reverse case: the data pointer is given and the length pointer is missing, so the data
    // pointer must still be set to null.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(fn(kModel.data(), kModel.size(), 0, 0, nullptr, 0, &out, nullptr, nullptr, nullptr),
              MORDWYN_STATUS_BAD_INPUT);
    EXPECT_EQ(out, nullptr);
    // Statistics and error pointers are optional.
    size_t n = 0;
    const int status = fn(kModel.data(), kModel.size(), 0, 0, nullptr, 0, &out, &n, nullptr, nullptr);
    // kModel is not a place, so the rbxl export refuses it even though its arguments are valid.
    // The other two accept it.
    if (fn == mordwyn_rbxl) {
      EXPECT_EQ(status, MORDWYN_STATUS_RECONSTRUCT_FAILED);
      EXPECT_EQ(out, nullptr);
    } else {
      EXPECT_EQ(status, MORDWYN_STATUS_OK);
      EXPECT_NE(out, nullptr);
      EXPECT_GT(n, 32u);
    }
    // Null after the rbxl refusal, a real buffer otherwise; mordwyn_free takes both.
    mordwyn_free(out);
  }
}

TEST(Exports, StatusCodesAndStatistics) {
  const host::Call model = call(mordwyn_bytes, kModel);
  ASSERT_EQ(model.status, MORDWYN_STATUS_OK) << model.error;
  EXPECT_TRUE(model.errorNull);
  EXPECT_EQ(model.stats, R"({"decompiledCount":0,"fallbackCount":1,"removedBytecodeProperties":1,"decompileFailures":[]})");

  const host::Call failed = call(mordwyn_rbxm, kModel, 1, "none");
  ASSERT_EQ(failed.status, MORDWYN_STATUS_OK);
  EXPECT_EQ(failed.stats,
            R"({"decompiledCount":0,"fallbackCount":1,"removedBytecodeProperties":1,"decompileFailures":[)"
            R"({"classId":0,"instanceIndex":0,"reason":"Unsupported Luau bytecode version 98; expected 6-14"}]})");
  EXPECT_EQ(failed.data, model.data);

  struct Case {
    host::BufferExport fn;
    const Bytes* input;
    int decompile;
    const char* types;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {mordwyn_bytes, &kPlace, 0, nullptr, MORDWYN_STATUS_OK, ""},
      {mordwyn_rbxl, &kPlace, 0, nullptr, MORDWYN_STATUS_OK, ""},
      {mordwyn_rbxm, &kPlace, 0, nullptr, MORDWYN_STATUS_RECONSTRUCT_FAILED, "Input is a binary rbxl file, expected rbxm"},
      {mordwyn_rbxl, &kModel, 0, nullptr, MORDWYN_STATUS_RECONSTRUCT_FAILED, "Input is a binary rbxm file, expected rbxl"},
      {mordwyn_bytes, &kModel, 0, "luau", MORDWYN_STATUS_OK, ""},  // not examined
      {mordwyn_bytes, &kModel, 1, "luau", MORDWYN_STATUS_RECONSTRUCT_FAILED,
       "invalid smart types system \"luau\" (choose from 'none', 'roblox')"},
      {mordwyn_bytes, &kModel, 1, " ROBLOX ", MORDWYN_STATUS_OK, ""},
      {mordwyn_bytes, &kModel, 1, nullptr, MORDWYN_STATUS_OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const host::Call r = call(c.fn, *c.input, c.decompile, c.types);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.message);
    // An empty expected message stands for a null error pointer, not for an empty string. Data and
    // statistics follow the opposite rule: they are null exactly when the call fails.
    EXPECT_EQ(r.errorNull, *c.message == 0);
    EXPECT_EQ(r.dataNull, c.status != MORDWYN_STATUS_OK);
    EXPECT_EQ(r.statsNull, c.status != MORDWYN_STATUS_OK);
  }
  const host::Call place = call(mordwyn_bytes, kPlace);
  EXPECT_EQ(place.data, kPlace);  // nothing to change
}

TEST(Exports, DetectKind) {
  const Bytes xml = [] {
    const std::string text = "<roblox xmlns:xmime=\"http://www.w3.org/2005/05/xmlmime\" version=\"4\">";
    return Bytes(text.begin(), text.end());
  }();
  struct Case {
    const unsigned char* data;
    size_t len;
    int kind;
    const char* message;
  };
  // Null with length 0 and null with length 3 give different messages, because the length is
  // tested before the pointer. SIZE_MAX goes with a valid pointer, so it has to be refused before
  // the data is read that far.
  const Case cases[] = {
      {kModel.data(), kModel.size(), MORDWYN_KIND_RBXM, ""},
      {kPlace.data(), kPlace.size(), MORDWYN_KIND_RBXL, ""},
      {xml.data(), xml.size(), MORDWYN_KIND_ANY, "Not a binary RBXM/RBXL file; XML files are unsupported"},
      {kModel.data(), 31, MORDWYN_KIND_ANY, "Truncated RBXM/RBXL header"},
      {nullptr, 0, MORDWYN_KIND_ANY, "input data is empty"},
      {nullptr, 3, MORDWYN_KIND_ANY, "input data pointer is null"},
      {kModel.data(), SIZE_MAX, MORDWYN_KIND_ANY, "input data length out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A marker that is neither null nor a real string: the call must overwrite it on success as
    // well as on failure.
    char* error = reinterpret_cast<char*>(1);
    EXPECT_EQ(mordwyn_detect_kind(c.data, c.len, &error), c.kind);
    // Must stop the test here, because the lines below would read and free the marker address.
    ASSERT_NE(error, reinterpret_cast<char*>(1));
    EXPECT_EQ(error == nullptr ? std::string() : std::string(error), c.message);
    EXPECT_EQ(error == nullptr, *c.message == 0);
    mordwyn_free(error);
    // Leaving out the error pointer must not change the detected kind.
    EXPECT_EQ(mordwyn_detect_kind(c.data, c.len, nullptr), c.kind);
  }
}

// Every real file of the test data comes back byte for byte with decompiling
// off (none holds bytecode), except the one with a malformed PROP header.
TEST(Exports, RealFilesComeBackByteForByte) {
  // Files that don't behave as their suffix suggests, with the kind to expect and the rebuild
  // error, empty if the rebuild works. The first is named .rbxm but is detected as a place.
  const std::map<std::string, std::pair<int, const char*>> special = {
      {"lighting-with-int32-attribute.rbxm", {MORDWYN_KIND_RBXL, ""}},
      {"optionalcoordinateframe-models-3dde3f3.rbxm", {MORDWYN_KIND_RBXM, "Missing PROP value type"}},
  };
  int rebuilt = 0;
  for (const char* suffix : {".rbxm", ".rbxl"}) {
    for (const auto& path : mordwyn::testing::dataFiles("rbx", suffix)) {
      SCOPED_TRACE(path.string());
      const Bytes input = mordwyn::testing::readFile(path);
      // Index 4 is the last letter of the suffix: ".rbxl" has 'l' there and ".rbxm" has 'm'.
      int kind = suffix[4] == 'l' ? MORDWYN_KIND_RBXL : MORDWYN_KIND_RBXM;
      std::string error;
      if (auto it = special.find(path.filename().string()); it != special.end()) {
        kind = it->second.first;
        error = it->second.second;
      }
      // Checked before the error branch, because the malformed file still has a kind even though
      // its rebuild fails.
      EXPECT_EQ(mordwyn_detect_kind(input.data(), input.size(), nullptr), kind);
      const host::Call r = call(mordwyn_bytes, input);
      if (!error.empty()) {
        EXPECT_EQ(r.status, MORDWYN_STATUS_RECONSTRUCT_FAILED);
        EXPECT_EQ(r.error, error);
        continue;
      }
      ASSERT_EQ(r.status, MORDWYN_STATUS_OK) << r.error;
      EXPECT_EQ(r.data, input);
      EXPECT_EQ(r.stats,
                R"({"decompiledCount":0,"fallbackCount":0,"removedBytecodeProperties":0,"decompileFailures":[]})");
      // Uses the corrected kind, not the suffix, to pick the export that must refuse this file.
      const host::Call wrong = call(kind == MORDWYN_KIND_RBXL ? mordwyn_rbxm : mordwyn_rbxl, input);
      EXPECT_EQ(wrong.status, MORDWYN_STATUS_RECONSTRUCT_FAILED);
      ++rebuilt;
    }
  }
  // Keeps the test from passing when the data folder is missing or nearly empty. Files expected to
  // fail skip the counter.
  EXPECT_GE(rebuilt, 7);
}

// Script, LocalScript and ModuleScript instances holding compiled Luau.
TEST(Exports, ScriptBytecodeBecomesTheirSource) {
  // Property values are passed to host::prop as strings, so the bytes are copied into one;
  // embedded zero bytes survive because the copy goes by iterators.
  const auto bc = [](const char* name) {
    const Bytes b = mordwyn::testing::readData(std::string("luau/bytecode/") + name);
    return std::string(b.begin(), b.end());
  };
  // The second script's bytecode is cut short, so it cannot decompile.
  const std::string a = bc("arith_operators.O0g0.luauc"), b = bc("many_locals.O1g1.luauc").substr(0, 40),
                    c = bc("realistic_module.O2g2.luauc"), d = bc("generic_for.O2g0.luauc");
  // Covers each state a script's Source can be in: class 1 has no such property, class 2 has an
  // empty one and class 3 has text that must stay. Class 4 is no script and must pass through
  // unchanged.
  const Bytes input = host::model({
      host::inst(1, "Script", 2),
      host::inst(2, "LocalScript", 1),
      host::inst(3, "ModuleScript", 1),
      host::inst(4, "Folder", 1),
      host::prop(1, "Name", 1, {"First", "Second"}),
      host::prop(4, "Name", 1, {"Holder"}),
      host::prop(1, "Bytecode", 29, {a, b}),
      host::prop(2, "Source", 1, {""}),  // empty: filled
      host::prop(2, "Bytecode", 29, {c}),
      host::prop(3, "Source", 1, {"-- keep me"}),
      host::prop(3, "Bytecode", 29, {d}),
  });
  for (int decompile : {0, 1}) {
    SCOPED_TRACE(decompile);
    const host::Call r = call(mordwyn_rbxm, input, decompile, "roblox");
    ASSERT_EQ(r.status, MORDWYN_STATUS_OK) << r.error;
    // The three fallbacks are the scripts of a, b and c; the one with d already has its own source
    // and isn't counted. The removed count goes by property, not by script: one for each of the
    // three script classes, though they hold four values.
    if (decompile == 0) {
      EXPECT_EQ(r.stats, R"({"decompiledCount":0,"fallbackCount":3,"removedBytecodeProperties":3,"decompileFailures":[]})");
    } else {
      // The broken script keeps its bytecode and is listed with its reason.
      EXPECT_TRUE(r.stats.starts_with(R"({"decompiledCount":2,"fallbackCount":3,"removedBytecodeProperties":3,)"
                                      R"("decompileFailures":[{"classId":1,"instanceIndex":1,"reason":")"))
          << r.stats;
      EXPECT_EQ(r.stats.find(R"({"classId":2,)"), std::string::npos) << r.stats;
    }
    const auto chunks = host::listChunks(r.data);
    std::vector<std::string> names;
    // Keyed by class id and property name, so the checks below don't depend on the order of the
    // chunks.
    std::map<std::pair<std::uint32_t, std::string>, std::vector<std::string>> props;
    for (const auto& chunk : chunks) {
      names.push_back(chunk.name);
      ASSERT_TRUE(chunk.storedBody);
      // Other chunks count only for the order of names; only PROP bodies are parsed.
      if (chunk.name != "PROP") continue;
      const host::HostProp p = host::readProp(chunk.body);
      EXPECT_NE(p.type, 29) << "bytecode property left in the file";
      props[{p.classID, p.name}] = p.values;
    }
    // Seven PROP chunks go in and five come out: the three Bytecode ones are removed, and class 1
    // gains the Source it lacked.
    EXPECT_EQ(names, (std::vector<std::string>{"INST", "INST", "INST", "INST", "PROP", "PROP", "PROP", "PROP",
                                               "PROP", "END"}));
    if (decompile == 0) {
      EXPECT_EQ((props[{1, "Source"}]), (std::vector<std::string>{a, b}));
    } else {
      const std::vector<std::string>& sources = props[{1, "Source"}];
      // Asserted, not expected, because the next lines index into the vector.
      ASSERT_EQ(sources.size(), 2u);
      EXPECT_TRUE(sources[0].starts_with("-- Recovered by Kestrune")) << sources[0];
      // The failure stays with its own instance: the first script of the class gets source text
      // while the second holds its cut bytecode.
      EXPECT_EQ(sources[1], b);
    }
    if (decompile == 0) {
      EXPECT_EQ((props[{2, "Source"}]), (std::vector<std::string>{c}));
    } else {
      const std::vector<std::string>& sources = props[{2, "Source"}];
      ASSERT_EQ(sources.size(), 1u);
      // Looks for one function from the module instead of comparing the whole text, so changes in
      // output style don't break the test.
      EXPECT_NE(sources[0].find("function Collections.push(stack, value)"), std::string::npos) << sources[0];
    }
    // Existing source wins in both rounds, although its bytecode property is removed.
    EXPECT_EQ((props[{3, "Source"}]), (std::vector<std::string>{"-- keep me"}));
    EXPECT_EQ((props[{4, "Name"}]), (std::vector<std::string>{"Holder"}));
  }
}

}  // namespace
