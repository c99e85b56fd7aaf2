/*
 * Runs one table of name and prefix pairs through three predicates, so each row pins how their
 * answers differ for the same input. In the table a register name or a snapshot name also has the
 * generated form, but no row is both.
 */
#include "decompiler/text/generated_names.h"

#include <gtest/gtest.h>

#include <string>

namespace mordwyn::decompiler::text {
namespace {

TEST(GeneratedNames, RegisterNamesAndGeneratedForms) {
  struct Case {
    const char* name;
    const char* prefix;
    bool reg;       // isGeneratedRegName
    bool snapshot;  // isValSnapshotReg
    bool form;      // hasGeneratedForm
  };
  // What follows the prefix decides: "r5_12" has digits on both sides of the underscore and is a
  // snapshot, while "r5_" lacks the second number and keeps only the form.
  const Case cases[] = {
      {"r1", "r", true, false, true},
      {"r012", "r", true, false, true},
      {"r", "r", false, false, false},
      {"r1x", "r", false, false, false},
      {"rx", "r", false, false, false},
      {"r_", "r", false, false, true},
      {"r_list", "r", false, false, true},
      {"r5_12", "r", false, true, true},
      {"r_up0_3", "r", false, false, true},
      {"r_shared2", "r", false, false, true},
      {"r_else12", "r", false, false, true},
      {"r5_", "r", false, false, true},
      {"_r1", "_r", true, false, true},
      {"r1", "_r", false, false, false},
      {"_r_multi", "_r", false, false, true},
      {"x1", "r", false, false, false},
      {"", "r", false, false, false},
      // An empty prefix makes no name generated.
      {"12", "", false, false, false},
      {"2_7", "", false, false, false},
  };
  for (const Case& c : cases) {
    // "r1" appears under two prefixes, so the trace needs both strings to identify a failing row.
    SCOPED_TRACE(std::string(c.name) + " / " + c.prefix);
    EXPECT_EQ(isGeneratedRegName(c.name, c.prefix), c.reg);
    EXPECT_EQ(isValSnapshotReg(c.name, c.prefix), c.snapshot);
    EXPECT_EQ(hasGeneratedForm(c.name, c.prefix), c.form);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::text
