// The function emission driver: guards, default bindings, the memo, and the
// choice of emission mode with its retries.
#include "decompiler/driver/emit_function.h"

#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/driver/emission_driver.h"
#include "decompiler/driver/function_finish.h"
#include "decompiler/driver/region_walker.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/structure/dispatcher.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::driver {
namespace {

constexpr int kMaxSourceParameters = 180;
constexpr int kLargeFrame = 180;
constexpr int kGeneratedNameRoom = 250;

bool wordChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// The distinct generated register and snapshot names among the words of the
// lines, string contents and field names included.
std::size_t countGeneratedNames(const text::Lines& lines, const std::string& prefix) {
  // The views point into the lines, so the set must not outlive them; only its size leaves this
  // function.
  std::set<std::string_view> seen;
  for (const std::string& line : lines) {
    const std::string_view s(line);
    for (std::size_t i = 0; i < s.size();) {
      if (!wordChar(s[i])) {
        ++i;
        continue;
      }
      // Takes the longest run of word characters, so a generated name inside a longer word does
      // not count: in \"foo_v1.x\" the words are foo_v1 and x.
      std::size_t end = i;
      while (end < s.size() && wordChar(s[end])) ++end;
      const std::string_view word = s.substr(i, end - i);
      if (text::isGeneratedRegName(word, prefix) || text::isValSnapshotReg(word, prefix)) seen.insert(word);
      i = end;
    }
  }
  return seen.size();
}

// An unstructured-flow error is the fallback trigger of the function that
// raised it only; once it leaves a function it fails the script.
Error finalError(Error err) {
  // Without this change of kind, a child's unstructured flow would look like the parent's own in
  // emitModes and send the parent to the dispatcher as well.
  if (err.isUnstructured()) err.kind = ErrorKind::Decompile;
  return err;
}

// The state machine over the whole code; its errors are final.
Result<text::Lines> emitDispatched(function::Emitter& e, int index, bool main, int base, const std::vector<function::UpvalueBinding>& bindings) {
  MORDWYN_ASSIGN_OR_RETURN(std::unique_ptr<function::Function> fn, function::newFunction(e, index, main, base, bindings, expr::EmissionMode::dispatch, {}));
  // Counted once the function exists, so a dispatcher that fails later is still included in the
  // probe's count.
  e.countDispatched();
  MORDWYN_ASSIGN_OR_RETURN(structure::Dispatcher d, structure::newDispatcher(*fn));
  MORDWYN_ASSIGN_OR_RETURN(text::Lines body, d.region(0, static_cast<int>(fn->proto().code.size())));
  // Asked for after the region is walked, although finishFunction receives these lines as the
  // prologue.
  MORDWYN_ASSIGN_OR_RETURN(text::Lines prologue, d.setup());
  return finishFunction(*fn, closedUnits(e), std::move(body), prologue);
}

Result<text::Lines> emitModes(function::Emitter& e, int index, bool main, int base, const std::vector<function::UpvalueBinding>& bindings) {
  const bytecode::Proto& p = e.proto(index);
  if (e.forcesDispatch()) return emitDispatched(e, index, main, base, bindings);
  // Starts in normal mode with nothing boxed. Each further round builds a new Function, since mode
  // and boxed registers are fixed when it is created.
  expr::EmissionMode mode = expr::EmissionMode::normal;
  flow::RegMask boxed;
  for (;;) {
    MORDWYN_ASSIGN_OR_RETURN(std::unique_ptr<function::Function> fn, function::newFunction(e, index, main, base, bindings, mode, boxed));
    Result<text::Lines> lines = emitWhole(*fn);
    if (!lines.ok()) {
      // Only unstructured flow leads to the dispatcher; other errors would not be cured by another
      // form and are returned at once.
      if (lines.error().kind != ErrorKind::UnstructuredControlFlow) return lines.takeError();
      e.noteStructuringFailure(lines.error().message);
      return emitDispatched(e, index, main, base, bindings);
    }
    // The names of the children count too: the text is opened for the count.
    if (mode == expr::EmissionMode::normal && p.stackSize > kLargeFrame &&
        countGeneratedNames(closedUnits(e).open(*lines), e.prefix()) >
            static_cast<std::size_t>(kGeneratedNameRoom - p.stackSize)) {
      // Table mode starts from the referenced registers instead of the set gathered so far. With a
      // stack of 200 the limit is 250 - 200 = 50, so 51 distinct names cause the switch. The mode
      // test above keeps it from happening twice.
      boxed = fn->flowFacts().refs;
      mode = expr::EmissionMode::table;
      continue;
    }
    const flow::RegMask more = fn->uncovered();
    if (more.isZero()) return lines;
    // Registers are added to the set, so the next round keeps those boxed in earlier rounds of the
    // same mode.
    boxed |= more;
  }
}

}  // namespace

std::vector<function::UpvalueBinding> defaultBindings(const function::Emitter& e, const bytecode::Proto& p) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  std::vector<function::UpvalueBinding> out;
  // A negative count is clamped before the cast, which would otherwise turn it into a huge
  // reservation.
  out.reserve(static_cast<std::size_t>(std::max(p.upvalues, 0)));
  std::unordered_set<std::string> used;
  for (int i = 0; i < p.upvalues; ++i) {
    std::string name;
    if (static_cast<std::size_t>(i) < p.upvalueNames.size()) {
      const std::string& debug = p.upvalueNames[static_cast<std::size_t>(i)];
      if (!debug.empty() && bytecode::isIdentBytes(debug) && !t.luauKeywords.contains(debug)) {
        name = debug;
        // Repeated debug names get the first free number from 2 up. For x, x2, x the results are
        // x, x2 and x3, because x2 is already taken when the third is named.
        for (long long n = 2; used.contains(name); ++n) name = debug + std::to_string(n);
        used.insert(name);
      }
    }
    // Reached when the debug name is missing, empty, not an identifier or a keyword. The index
    // keeps these names distinct from one another.
    if (name.empty()) name = e.prefix() + "_up" + std::to_string(i);
    out.push_back({std::move(name), function::UpvalueKind::box, std::nullopt});
  }
  return out;
}

Result<text::Lines> emitClosed(function::Emitter& e, int index, bool main, int base, const std::vector<function::UpvalueBinding>* given) {
  // Called for its effect: the walks below reach the driver through the emitter, so it has to be
  // installed first.
  emissionDriver(e);
  // A prototype that is already being emitted contains itself and would recurse without end; the
  // count bounds the depth of chains that do not repeat.
  if (e.isEmitting(index) || e.emittingCount() >= kMaxFunctionNesting)
    return Error::decompile("Recursive or deeply nested prototype graph");
  if (index < 0 || static_cast<std::size_t>(index) >= e.code().protos.size())
    return Error::decompile(format("Invalid closure prototype %d", index));
  const bytecode::Proto& p = e.proto(index);
  // The main function has no parent whose locals could be bound to its upvalues.
  if (main && p.upvalues > 0) return Error::decompile("Main prototype requires unbound upvalues");
  if (main && p.parameters > 0) return Error::decompile("Main prototype has fixed parameters");
  if (!main && p.parameters > kMaxSourceParameters)
    return Error::decompile("Prototype exceeds conservative source-parameter limit");

  // Bindings are part of the key because their names end up in the text: the same prototype
  // created under other names needs its own entry.
  function::EmitterCacheKey key{index, main, base, given != nullptr ? *given : defaultBindings(e, p)};
  if (const text::Lines* memo = e.memoized(key)) return text::Lines(*memo);

  // Marks the prototype as being emitted until this call returns, on error paths too. It comes
  // after the memo lookup, so a hit needs no mark.
  const function::Emitter::EmittingScope guard(e, index);
  if (Result<std::shared_ptr<const flow::Facts>> f = function::getFacts(e, index); !f.ok()) return finalError(f.takeError());
  Result<text::Lines> lines = emitModes(e, index, main, base, key.bindings);
  if (!lines.ok()) return finalError(lines.takeError());
  // The main function is emitted once per request: its lines (the whole
  // script but for its closed children) are not copied into the memo.
  if (main) return lines;
  // Closing comes before memoizing, so the memo and the parent both hold the short closed form
  // instead of the whole body.
  lines = closedUnits(e).close(std::move(lines).value(), e.prefix());
  // The key is moved only now, since emitModes read its bindings by reference.
  e.memoize(std::move(key), *lines);
  return lines;
}

Result<text::Lines> emitPrototype(function::Emitter& e, int index, bool main, int base, const std::vector<function::UpvalueBinding>* given) {
  MORDWYN_ASSIGN_OR_RETURN(text::Lines lines, emitClosed(e, index, main, base, given));
  return closedUnits(e).open(std::move(lines));
}

Result<text::Lines> emitFunction(function::Emitter& e, int index, bool main) {
  MORDWYN_ASSIGN_OR_RETURN(text::Lines lines, emitPrototype(e, index, main, 0, nullptr));
  // The main function's lines keep their sentinels for the caller, which still has passes to run
  // on them.
  if (!main) return text::stripLineGapSentinels(std::move(lines));
  return lines;
}

}  // namespace mordwyn::decompiler::driver
