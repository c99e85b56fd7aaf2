// The emitter's closure resolution and operand text over real compiler output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/function/emitter.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::function {
namespace {

// Runs the emitter's lookups on each matching instruction of the data files. It mostly asks that
// they succeed, not what text they give; exact texts belong to tests with handmade constants.
TEST(EmitterFixtures, ClosuresAndOperandTextResolve) {
  int closures = 0, imports = 0, methods = 0, fields = 0;
  for (const auto& path : testing::dataFiles("luau/bytecode", ".luauc")) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = testing::readFile(path);
    auto bc = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    // An ASSERT leaves the whole test, so the first file that fails to parse also ends the run for
    // the files after it.
    ASSERT_TRUE(bc.ok()) << bc.error().message;
    const Emitter e = newEmitter(*bc, request::OpcodeEncoding::standard);
    for (std::size_t fi = 0; fi < bc->protos.size(); ++fi) {
      const bytecode::Proto& p = bc->protos[fi];
      auto decoded = bytecode::decodeInstructions(false, p);
      ASSERT_TRUE(decoded.ok()) << decoded.error().message;
      // The order holds the words at which instructions start, and these are the keys of the
      // instruction map.
      for (int pc : decoded->order) {
        const bytecode::Instruction& ins = decoded->insts.at(pc);
        const std::string where = "function " + std::to_string(fi) + " word " + std::to_string(pc);
        switch (ins.op) {
          case bytecode::op::NEWCLOSURE:
          case bytecode::op::DUPCLOSURE: {
            // The whole instruction map is passed because a closure's captures are separate
            // instructions that follow it. The child found on this path must equal the one
            // childProto finds alone.
            auto info = e.captures(decoded->insts, p, ins);
            ASSERT_TRUE(info.ok()) << where << ": " << info.error().message;
            auto child = e.childProto(ins, p);
            ASSERT_TRUE(child.ok());
            EXPECT_EQ(info->child, child.value());
            ++closures;
            break;
          }
          case bytecode::op::GETGLOBAL:
          case bytecode::op::GETIMPORT: {
            // Globals and imports share one counter, since loadExpression produces the text for
            // both.
            auto text = e.loadExpression(p, ins);
            ASSERT_TRUE(text.ok()) << where << ": " << text.error().message;
            EXPECT_FALSE(text->empty());
            ++imports;
            break;
          }
          case bytecode::op::NAMECALL: {
            auto name = e.methodName(p, ins);
            ASSERT_TRUE(name.ok()) << where << ": " << name.error().message;
            ++methods;
            break;
          }
          case bytecode::op::GETTABLEKS:
          case bytecode::op::SETTABLEKS: {
            auto suffix = e.fieldSuffix(p, ins);
            ASSERT_TRUE(suffix.ok()) << where << ": " << suffix.error().message;
            ++fields;
            break;
          }
          case bytecode::op::LOADK: {
            auto text = e.literal(ins.d, p);
            ASSERT_TRUE(text.ok()) << where << ": " << text.error().message;
            break;
          }
          default:
            break;
        }
      }
    }
  }
  // Without these lower bounds the test would pass on an empty data folder, as no loop body would
  // run. They also catch a decoder that silently drops one of these instruction kinds. Removing
  // data files may require lowering them.
  EXPECT_GT(closures, 500);
  EXPECT_GT(imports, 1000);
  EXPECT_GT(methods, 100);
  EXPECT_GT(fields, 1000);
}

}  // namespace
}  // namespace mordwyn::decompiler::function
