/*
 * Exercises the registry that maps a smart types option to a shared detector record. An option is
 * trimmed and lower-cased, checked against the registered names plus "none", and then resolved to
 * the registered object. Registrations last for the whole process, so the test that adds a name
 * has to run after those that expect the list to hold only "none" and "roblox".
 */
#include "decompiler/types/type_registry.h"

#include <gtest/gtest.h>

namespace mordwyn::decompiler::types {
namespace {

// The tail of the error message while only the built-in system is registered. The registry test
// spells out its own list because it has added a name by then.
const char kChoices[] = "(choose from 'none', 'roblox')";

TEST(NormalizeSmartTypes, AcceptedSpellings) {
  // An empty or blank option selects "roblox", so turning the system off takes an explicit "none".
  // Trimming covers Unicode white space such as U+00A0 and U+3000 as well as ASCII.
  const std::pair<const char*, const char*> cases[] = {
      {"", "roblox"},         {"   ", "roblox"},        {"ROBLOX", "roblox"},
      {" Roblox\t", "roblox"}, {"None", "none"},          {" NONE ", "none"},
      {"\u00a0roblox\u3000", "roblox"}, {"\n\v\f\rnone\u2029", "none"},
  };
  for (const auto& [option, want] : cases) {
    SCOPED_TRACE(option);
    auto got = normalizeSmartTypes(option);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, want);
  }
}

TEST(NormalizeSmartTypes, RejectsOtherNamesQuotingTheOptionAsGiven) {
  const std::pair<std::string, std::string> cases[] = {
      {"luau", "\"luau\""},
      {"Luau ", "\"Luau \""},
      {"a\nb", "\"a\\nb\""},
      // Not white space, so not trimmed.
      {"\u200broblox", "\"\\u200broblox\""},
      {"rob lox", "\"rob lox\""},
      {"\xff", "\"\\xff\""},
  };
  for (const auto& [option, quoted] : cases) {
    SCOPED_TRACE(option);
    auto got = normalizeSmartTypes(option);
    ASSERT_FALSE(got.ok());
    // The message quotes the option before trimming and lower-casing: "Luau " keeps its capital
    // and its trailing space.
    EXPECT_EQ(got.error().message, "invalid smart types system " + quoted + " " + kChoices);
    EXPECT_FALSE(got.error().isDecompile());
  }
}

TEST(ResolveExternalTypeDetector, NoneRobloxAndInvalid) {
  auto none = resolveExternalTypeDetector(" None ");
  ASSERT_TRUE(none.ok());
  // "none" succeeds with a null detector. Callers have to check ok() for a bad option and the
  // pointer for a system that is switched off.
  EXPECT_EQ(*none, nullptr);

  for (const char* option : {"", "roblox", "ROBLOX "}) {
    auto roblox = resolveExternalTypeDetector(option);
    ASSERT_TRUE(roblox.ok());
    ASSERT_NE(*roblox, nullptr);
    EXPECT_EQ((*roblox)->name, "roblox");
    // Pointer equality: resolving hands out the registered object itself, not a new one per call.
    EXPECT_EQ(*roblox, lookupExternalTypeDetector("roblox"));
  }

  auto bad = resolveExternalTypeDetector("luau");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, std::string("invalid smart types system \"luau\" ") + kChoices);
}

TEST(RobloxTypeSystem, RegisteredAtLoadWithEveryOperation) {
  // Nothing in this test registers "roblox", so finding it shows that registration has happened by
  // the time tests run.
  auto d = lookupExternalTypeDetector("roblox");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->detectParamType && d->inferGlobalType && d->inferCallReturn && d->inferMethodReturn &&
              d->inferFieldType && d->isSubtype);
  ParamEvidence e;
  // Reading one field is enough evidence: Anchored alone leads to BasePart.
  e.fieldsRead = {"Anchored"};
  EXPECT_EQ(d->detectParamType(e), "BasePart");
  const auto named = [](const char* name) { return InferredType{TypeKind::Named, false, name}; };
  EXPECT_EQ(d->inferGlobalType("game"), named("DataModel"));
  EXPECT_EQ(d->inferCallReturn("Instance.new", {"Part"}), named("Part"));
  EXPECT_EQ(d->inferMethodReturn(named("DataModel"), "GetService", {"Players"}), named("Players"));
  EXPECT_EQ(d->inferFieldType(named("Part"), "Position"), named("Vector3"));
  EXPECT_TRUE(d->isSubtype("Part", "BasePart"));
}

// The registry is process-wide; this test only adds a name nothing else uses.
TEST(TypeSystemRegistry, RegistrationRules) {
  // A name and six empty operations. The registry accepts such a record, so it does not require
  // the operations to be set.
  auto extra = std::make_shared<const ExternalTypeDetector>(ExternalTypeDetector{"extra", {}, {}, {}, {}, {}, {}});
  // Three registrations that are dropped without an error: an empty name, the reserved "none"
  // (recognised after trimming) and a null detector.
  registerExternalTypeDetector("", extra);
  registerExternalTypeDetector(" none ", extra);
  registerExternalTypeDetector("ignored", nullptr);
  EXPECT_EQ(validSmartTypeSystems(), (std::vector<std::string>{"none", "roblox"}));
  EXPECT_EQ(lookupExternalTypeDetector("ignored"), nullptr);

  // The key is trimmed and lower-cased when registered, so " Extra " is listed as "extra", in
  // sorted order.
  registerExternalTypeDetector(" Extra ", extra);
  EXPECT_EQ(validSmartTypeSystems(), (std::vector<std::string>{"extra", "none", "roblox"}));
  auto normalized = normalizeSmartTypes("EXTRA");
  ASSERT_TRUE(normalized.ok());
  EXPECT_EQ(*normalized, "extra");
  auto resolved = resolveExternalTypeDetector("extra");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(*resolved, extra);
  auto bad = normalizeSmartTypes("x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid smart types system \"x\" (choose from 'extra', 'none', 'roblox')");

  // A later registration under the same name replaces the earlier one.
  auto replacement = std::make_shared<const ExternalTypeDetector>(ExternalTypeDetector{"extra2", {}, {}, {}, {}, {}, {}});
  // The key is the name passed here, not the record's own name: the replacement calls itself
  // "extra2" but is found under "extra".
  registerExternalTypeDetector("extra", replacement);
  EXPECT_EQ(lookupExternalTypeDetector("EXTRA"), replacement);
}

}  // namespace
}  // namespace mordwyn::decompiler::types
