/*
 * Assembles one function's text in stages whose order matters. The tail is trimmed first, while
 * the final return and its line tag are still the last lines of the body. Setup lines are then
 * joined in front of the declared body, and the later passes for bare declarations and closure
 * names run over the joined text, so they see the setup lines too. The main function leaves at
 * that point as bare statements; for any other the header is built last, from register use and
 * types.
 */
#include "decompiler/driver/function_finish.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "common/unicode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/driver/leading_parenthesis.h"
#include "decompiler/inference/return_type.h"
#include "decompiler/naming/rename_locals.h"
#include "decompiler/passes/declare_locals.h"

namespace mordwyn::decompiler::driver {

namespace {

bool isSentinelLine(std::string_view line) { return trimWhiteSpace(line) == text::lineGapSentinel; }

}  // namespace

Result<text::Lines> finishFunction(function::Function& fn, passes::ClosedUnits& units, text::Lines body,
                                   const text::Lines& prologue) {
  const bool exact = fn.exactMode();
  const flow::Facts& f = fn.flowFacts();

  // 1-2. What the source never shows: trailing gap markers and the final return.
  while (!body.empty() && isSentinelLine(body.back())) body.pop_back();
  std::int64_t closing = 0;
  if (!body.empty() && body.back() == "return") {
    body.pop_back();
    if (exact && !body.empty()) {
      if (const text::ExactLineTag tag = text::parseExactLineTag(body.back())) {
        closing = *tag;
        body.pop_back();
      }
    }
  }

  // 3. In exact mode the closing line can also come from the final RETURN.
  if (exact && fn.hasLineInfo() && !f.pcOrder.empty()) {
    const int last = f.pcOrder.back();
    const bytecode::Instruction& ret = f.instructions.at(last);
    if (ret.op == bytecode::op::RETURN && ret.b == 1) {
      // Position of a CLOSEUPVALS that runs straight into the final RETURN, or -1. The nextPC test
      // makes sure that nothing lies between the two.
      int d = -1;
      if (f.pcOrder.size() >= 2) {
        const int before = f.pcOrder[f.pcOrder.size() - 2];
        const bytecode::Instruction& ins = f.instructions.at(before);
        if (ins.op == bytecode::op::CLOSEUPVALS && ins.nextPC == last) d = before;
      }
      if (closing == 0) {
        // With no line from the trimmed tag, the RETURN's own line is used in the dispatch form,
        // or when nothing leads to the RETURN, either directly or because the CLOSEUPVALS before
        // it has no predecessor itself.
        const std::size_t preds = f.preds.get(last).size();
        if (fn.dispatch() || preds == 0 || (d >= 0 && preds == 1 && f.preds.get(d).empty())) closing = fn.lineAt(last);
      }
      if (d >= 0 && (closing > 0 || fn.isMain())) closing = std::max<std::int64_t>(closing, fn.lineAt(d));
    }
  }

  // 4. The names whose declarations the body still needs.
  text::TextSet names;
  for (const std::string& word : fn.ledger().helpers()) names.insert(fn.prefix() + "_" + word);
  if (fn.normalMode())
    for (int r = fn.proto().parameters; r < fn.proto().stackSize; ++r) {
      // Parameters are declared by the header and boxed registers by the box lines below, so
      // listing either here would ask for a second declaration.
      if (fn.isBoxed(r)) continue;
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(r));
      names.insert(std::move(n));
    }

  // 5. Prologue, hoisted functions, boxes, then the declared body.
  text::Lines out = prologue;
  fn.ledger().appendHoisted(out);
  if (fn.mode() == expr::EmissionMode::table) {
    // The register table exists whether or not any register is boxed.
    out.push_back("local " + fn.registersTable() + " = {}");
    for (int j = 0; j < fn.proto().parameters; ++j) {
      const std::string slot = fn.registersTable() + "[" + std::to_string(j) + "] = ";
      // A boxed parameter is stored as a one-element table around its value. Boxed registers past
      // the parameters get an empty table in the next step, since they have no value yet.
      out.push_back(slot + (fn.isBoxed(j) ? "{" + fn.parameter(j) + "}" : fn.parameter(j)));
    }
    fn.boxed().forEach([&](int r) {
      if (r >= fn.proto().parameters) out.push_back(fn.registersTable() + "[" + std::to_string(r) + "] = {}");
    });
  } else if (fn.normalMode()) {
    for (int r = 0; r < fn.proto().stackSize; ++r) {
      if (!fn.isBoxed(r)) continue;
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(r));
      out.push_back(r < fn.proto().parameters ? n + " = {" + n + "}" : "local " + n + " = {}");
    }
  }
  text::Lines declared = passes::declareLocals(std::move(body), names, units.scanBuffers());
  if (out.empty()) {
    out = std::move(declared);
  } else {
    separateLeadingParenthesis(declared);
    out.insert(out.end(), std::make_move_iterator(declared.begin()), std::make_move_iterator(declared.end()));
  }

  // 6-7. Bare declarations of one LOADNIL share a line; closures name their locals.
  if (!exact && !fn.firstLoadNilLines().empty()) {
    out = passes::openUnitsLoadNilGroupingReads(units, std::move(out), fn.firstLoadNilLines());
    out = passes::groupLoadNilSameLineBareLocals(std::move(out), fn.firstLoadNilLines());
  }
  if (fn.normalMode() && !fn.ledger().closureHints().empty()) {
    // Names that a closure's local must not take; the parameters join the debug names here. The
    // options keep a pointer to this set, so it has to outlive the renameLocals call.
    text::TextSet reserved = fn.debugNames().forbidden();
    for (int j = 0; j < fn.proto().parameters; ++j)
      if (std::string p = fn.parameter(j); !p.empty() && p != "_") reserved.insert(std::move(p));
    naming::RenameLocalsOptions options;
    options.prefix = fn.prefix();
    options.reserved = &reserved;
    options.nested = true;
    options.hints = fn.ledger().closureHints();
    options.anyDebugName = fn.emitter().hasAnyDebugName();
    options.keepFunctionNames = exact;
    options.units = &units;
    out = naming::renameLocals(std::move(out), options);
  }

  // 8. The main function has no header.
  if (fn.isMain()) {
    if (std::string tag = fn.exactLineTag(closing); !tag.empty()) out.push_back(std::move(tag));
    return out;
  }

  // 9. Header: parameters with their annotations, then the return annotation.
  flow::RegMask touched;
  if (fn.normalMode())
    for (int pc : f.pcOrder) touched |= f.touches.get(pc);
  const std::vector<std::string>& types = !exact && !f.paramTypes.empty() ? f.paramTypes : fn.proto().paramTypes;
  std::string header = "function(";
  for (int j = 0; j < fn.proto().parameters; ++j) {
    if (j > 0) header += ", ";
    // An untouched parameter without a debug name prints as "_", so a function that uses just its
    // first parameter may start "function(a, _)". A boxed one keeps its name because the box line
    // above reads it.
    const bool untouched = fn.normalMode() && !touched.has(j) && !fn.isBoxed(j);
    header += untouched && !fn.debugNames().paramHasDebug(j) ? std::string("_") : fn.parameter(j);
    if (static_cast<std::size_t>(j) < types.size() && !types[static_cast<std::size_t>(j)].empty())
      header += ": " + types[static_cast<std::size_t>(j)];
  }
  if (fn.proto().variadic) header += fn.proto().parameters > 0 ? ", ..." : "...";
  header += ")";
  if (!exact && (!types.empty() || fn.proto().has(bytecode::ProtoFlag::NativeFunction))) {
    const types::InferredType& type = fn.emitter().returnType(
        fn.index(), [&] { return inference::inferProtoReturnType(f, f.summary, fn.proto(), fn.emitter().request().detector()); });
    if (std::string annotation = type.annotation(); !annotation.empty()) header += ": " + annotation;
  }

  // 10. The indented body between the header and "end".
  text::Lines result;
  result.reserve(out.size() + 3);
  result.push_back(std::move(header));
  for (std::string& line : text::indentLines(std::move(out))) result.push_back(std::move(line));
  if (std::string tag = fn.exactLineTag(closing); !tag.empty()) result.push_back(std::move(tag));
  result.push_back("end");
  return result;
}

}  // namespace mordwyn::decompiler::driver
