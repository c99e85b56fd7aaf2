// The function text assembly: a function's statement lines become its
// complete text, with the prologue, hoisted local functions, box
// declarations, local declarations and, for every function but the main
// one, the header with its annotations and the closing "end".
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "common/unicode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/function/function_state.h"
#include "decompiler/function/leading_parenthesis.h"
#include "decompiler/function/text_pass_calls.h"
#include "decompiler/inference/return_type.h"
#include "decompiler/passes/declare_locals.h"

namespace mordwyn::decompiler::function {

namespace {

bool isSentinelLine(std::string_view line) { return trimWhiteSpace(line) == text::lineGapSentinel; }

}  // namespace

Result<text::Lines> Function::finish(text::Lines body, const text::Lines& prologue) {
  const bool exact = exactMode();
  const flow::Facts& f = *facts_;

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
  if (exact && hasLineInfo() && !f.pcOrder.empty()) {
    const int last = f.pcOrder.back();
    const bytecode::Instruction& ret = f.instructions.at(last);
    if (ret.op == bytecode::op::RETURN && ret.b == 1) {
      int d = -1;
      if (f.pcOrder.size() >= 2) {
        const int before = f.pcOrder[f.pcOrder.size() - 2];
        const bytecode::Instruction& ins = f.instructions.at(before);
        if (ins.op == bytecode::op::CLOSEUPVALS && ins.nextPC == last) d = before;
      }
      if (closing == 0) {
        const std::size_t preds = f.preds.get(last).size();
        if (dispatch() || preds == 0 || (d >= 0 && preds == 1 && f.preds.get(d).empty())) closing = lineAt(last);
      }
      if (d >= 0 && (closing > 0 || isMain())) closing = std::max<std::int64_t>(closing, lineAt(d));
    }
  }

  // 4. The names whose declarations the body still needs.
  text::TextSet names;
  for (const std::string& word : ledger().helpers()) names.insert(prefix() + "_" + word);
  if (normalMode())
    for (int r = proto().parameters; r < proto().stackSize; ++r) {
      if (isBoxed(r)) continue;
      MORDWYN_ASSIGN_OR_RETURN(std::string n, name(r));
      names.insert(std::move(n));
    }

  // 5. Prologue, hoisted functions, boxes, then the declared body.
  text::Lines out = prologue;
  ledger().appendHoisted(out);
  if (mode() == expr::EmissionMode::table) {
    // The register table exists whether or not any register is boxed.
    out.push_back("local " + prefix() + "_registers = {}");
    for (int j = 0; j < proto().parameters; ++j) {
      const std::string slot = prefix() + "_registers[" + std::to_string(j) + "] = ";
      out.push_back(slot + (isBoxed(j) ? "{" + parameter(j) + "}" : parameter(j)));
    }
    boxed().forEach([&](int r) {
      if (r >= proto().parameters) out.push_back(prefix() + "_registers[" + std::to_string(r) + "] = {}");
    });
  } else if (normalMode()) {
    for (int r = 0; r < proto().stackSize; ++r) {
      if (!isBoxed(r)) continue;
      MORDWYN_ASSIGN_OR_RETURN(std::string n, name(r));
      out.push_back(r < proto().parameters ? n + " = {" + n + "}" : "local " + n + " = {}");
    }
  }
  text::Lines declared = passes::declareLocals(std::move(body), names);
  if (out.empty()) {
    out = std::move(declared);
  } else {
    separateLeadingParenthesis(declared);
    out.insert(out.end(), std::make_move_iterator(declared.begin()), std::make_move_iterator(declared.end()));
  }

  // 6-7. Bare declarations of one LOADNIL share a line; closures name their locals.
  if (!exact && !firstLoadNilLine_.empty()) {
    out = passes::openUnitsLoadNilGroupingReads(emitter_.units(), std::move(out), firstLoadNilLine_);
    out = passes::groupLoadNilSameLineBareLocals(std::move(out), firstLoadNilLine_);
  }
  if (normalMode() && !ledger().closureHints().empty()) {
    text::TextSet reserved = names_.forbidden();
    for (int j = 0; j < proto().parameters; ++j)
      if (std::string p = parameter(j); !p.empty() && p != "_") reserved.insert(std::move(p));
    naming::RenameLocalsOptions options;
    options.prefix = prefix();
    options.reserved = &reserved;
    options.nested = true;
    options.hints = ledger().closureHints();
    options.anyDebugName = emitter_.hasAnyDebugName();
    options.units = &emitter_.units();
    out = naming::renameLocals(std::move(out), options);
  }

  // 8. The main function has no header.
  if (isMain()) {
    if (std::string tag = exactLineTag(closing); !tag.empty()) out.push_back(std::move(tag));
    return out;
  }

  // 9. Header: parameters with their annotations, then the return annotation.
  flow::RegMask touched;
  if (normalMode())
    for (int pc : f.pcOrder) touched |= f.touches.get(pc);
  const std::vector<std::string>& types = !exact && !f.paramTypes.empty() ? f.paramTypes : proto().paramTypes;
  std::string header = "function(";
  for (int j = 0; j < proto().parameters; ++j) {
    if (j > 0) header += ", ";
    const bool untouched = normalMode() && !touched.has(j) && !isBoxed(j);
    header += untouched && !names_.paramHasDebug(j) ? std::string("_") : parameter(j);
    if (static_cast<std::size_t>(j) < types.size() && !types[static_cast<std::size_t>(j)].empty())
      header += ": " + types[static_cast<std::size_t>(j)];
  }
  if (proto().variadic) header += proto().parameters > 0 ? ", ..." : "...";
  header += ")";
  if (!exact && (!types.empty() || proto().has(bytecode::ProtoFlag::NativeFunction))) {
    const types::InferredType& type = emitter_.returnType(
        index_, [&] { return inference::inferProtoReturnType(f, f.summary, proto(), emitter_.request().detector()); });
    if (std::string annotation = type.annotation(); !annotation.empty()) header += ": " + annotation;
  }

  // 10. The indented body between the header and "end".
  text::Lines result;
  result.reserve(out.size() + 3);
  result.push_back(std::move(header));
  for (std::string& line : text::indentLines(std::move(out))) result.push_back(std::move(line));
  if (std::string tag = exactLineTag(closing); !tag.empty()) result.push_back(std::move(tag));
  result.push_back("end");
  return result;
}

}  // namespace mordwyn::decompiler::function
