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
#include "decompiler/driver/region_walker.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/structure/dispatcher.h"

namespace mordwyn::decompiler {
namespace {

constexpr int kMaxSourceParameters = 180;
constexpr int kLargeFrame = 180;
constexpr int kGeneratedNameRoom = 250;

bool wordChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The distinct generated register and snapshot names in the lines: the
// prefix after a word boundary, digits, optionally "_" and digits, then a
// word boundary.
std::size_t countGeneratedNames(const Lines& lines, const std::string& prefix) {
  std::set<std::string_view> seen;
  for (const std::string& line : lines) {
    const std::string_view s(line);
    for (std::size_t i = s.find(prefix); i != std::string_view::npos; i = s.find(prefix, i + 1)) {
      if (i > 0 && wordChar(s[i - 1])) continue;
      std::size_t j = i + prefix.size();
      const std::size_t digits = j;
      while (j < s.size() && digit(s[j])) ++j;
      if (j == digits) continue;
      std::size_t end = std::string_view::npos;
      if (j + 1 < s.size() && s[j] == '_' && digit(s[j + 1])) {
        std::size_t k = j + 1;
        while (k < s.size() && digit(s[k])) ++k;
        if (k == s.size() || !wordChar(s[k])) end = k;
      }
      if (end == std::string_view::npos && (j == s.size() || !wordChar(s[j]))) end = j;
      if (end == std::string_view::npos) continue;
      seen.insert(s.substr(i, end - i));
      i = end - 1;
    }
  }
  return seen.size();
}

// An unstructured-flow error is the fallback trigger of the function that
// raised it only; once it leaves a function it fails the script.
Error finalError(Error err) {
  if (err.isUnstructured()) err.kind = ErrorKind::Decompile;
  return err;
}

// The state machine over the whole code; its errors are final.
Result<Lines> emitDispatched(Emitter& e, int index, bool main, int base, const std::vector<upvalueBinding>& bindings) {
  MORDWYN_ASSIGN_OR_RETURN(std::unique_ptr<Function> fn, newFunction(e, index, main, base, bindings, emissionMode::dispatch, {}));
  e.countDispatched();
  MORDWYN_ASSIGN_OR_RETURN(dispatcher d, newDispatcher(*fn));
  MORDWYN_ASSIGN_OR_RETURN(Lines body, d.region(0, static_cast<int>(fn->proto().Code.size())));
  MORDWYN_ASSIGN_OR_RETURN(Lines prologue, d.setup());
  return fn->finish(std::move(body), prologue);
}

Result<Lines> emitModes(Emitter& e, int index, bool main, int base, const std::vector<upvalueBinding>& bindings) {
  const Proto& p = e.proto(index);
  if (e.forcesDispatch()) return emitDispatched(e, index, main, base, bindings);
  emissionMode mode = emissionMode::normal;
  regMask boxed;
  for (;;) {
    MORDWYN_ASSIGN_OR_RETURN(std::unique_ptr<Function> fn, newFunction(e, index, main, base, bindings, mode, boxed));
    Result<Lines> lines = emitWhole(*fn);
    if (!lines.ok()) {
      if (lines.error().kind != ErrorKind::UnstructuredControlFlow) return lines.takeError();
      e.noteStructuringFailure(lines.error().message);
      return emitDispatched(e, index, main, base, bindings);
    }
    // The names of the children count too: the text is opened for the count.
    if (mode == emissionMode::normal && p.StackSize > kLargeFrame &&
        countGeneratedNames(e.units().open(*lines), e.prefix()) >
            static_cast<std::size_t>(kGeneratedNameRoom - p.StackSize)) {
      boxed = fn->fx().refs;
      mode = emissionMode::table;
      continue;
    }
    const regMask more = fn->uncovered();
    if (more.isZero()) return lines;
    boxed |= more;
  }
}

}  // namespace

std::vector<upvalueBinding> defaultBindings(const Emitter& e, const Proto& p) {
  const OpcodeTables& t = opcodeTables();
  std::vector<upvalueBinding> out;
  out.reserve(static_cast<std::size_t>(std::max(p.Upvalues, 0)));
  std::unordered_set<std::string> used;
  for (int i = 0; i < p.Upvalues; ++i) {
    std::string name;
    if (static_cast<std::size_t>(i) < p.UpvalueNames.size()) {
      const std::string& debug = p.UpvalueNames[static_cast<std::size_t>(i)];
      if (!debug.empty() && isIdentBytes(debug) && !t.luauKeywords.contains(debug)) {
        name = debug;
        for (long long n = 2; used.contains(name); ++n) name = debug + std::to_string(n);
        used.insert(name);
      }
    }
    if (name.empty()) name = e.prefix() + "_up" + std::to_string(i);
    out.push_back({std::move(name), upvalueKind::box, std::nullopt});
  }
  return out;
}

Result<Lines> emitClosed(Emitter& e, int index, bool main, int base, const std::vector<upvalueBinding>* given) {
  e.useDriver(emissionDriver());
  if (e.isEmitting(index) || e.emittingCount() >= kMaxFunctionNesting)
    return Error::decompile("Recursive or deeply nested prototype graph");
  if (index < 0 || static_cast<std::size_t>(index) >= e.code().Protos.size())
    return Error::decompile(format("Invalid closure prototype %d", index));
  const Proto& p = e.proto(index);
  if (main && p.Upvalues > 0) return Error::decompile("Main prototype requires unbound upvalues");
  if (main && p.Parameters > 0) return Error::decompile("Main prototype has fixed parameters");
  if (!main && p.Parameters > kMaxSourceParameters)
    return Error::decompile("Prototype exceeds conservative source-parameter limit");

  emitterCacheKey key{index, main, base, given != nullptr ? *given : defaultBindings(e, p)};
  if (const Lines* memo = e.memoized(key)) return Lines(*memo);

  const Emitter::emittingScope guard(e, index);
  if (Result<std::shared_ptr<const facts>> f = getFacts(e, index); !f.ok()) return finalError(f.takeError());
  Result<Lines> lines = emitModes(e, index, main, base, key.bindings);
  if (!lines.ok()) return finalError(lines.takeError());
  if (!main) lines = e.units().close(std::move(lines).value(), e.prefix());
  e.memoize(std::move(key), *lines);
  return lines;
}

Result<Lines> emitPrototype(Emitter& e, int index, bool main, int base, const std::vector<upvalueBinding>* given) {
  MORDWYN_ASSIGN_OR_RETURN(Lines lines, emitClosed(e, index, main, base, given));
  return e.units().open(std::move(lines));
}

Result<Lines> EmitFunction(Emitter& e, int index, bool main) {
  MORDWYN_ASSIGN_OR_RETURN(Lines lines, emitPrototype(e, index, main, 0, nullptr));
  if (!main) return stripLineGapSentinels(std::move(lines));
  return lines;
}

}  // namespace mordwyn::decompiler
