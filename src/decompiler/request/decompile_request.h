// One decompile request: the bytecode and every option, checked once where
// the request enters the decompiler. The cache, level detection, the emitter
// and the script passes read this value; none of them looks at the host's
// option strings again.
//
// A request only reads its bytecode (the caller's bytes outlive it) and is
// copied freely; its script name and type system are shared, never copied.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "decompiler/types/type_registry.h"

namespace mordwyn::decompiler::request {

enum class OpcodeEncoding : std::uint8_t { standard, roblox };

constexpr OpcodeEncoding encodingOf(bool roblox) { return roblox ? OpcodeEncoding::roblox : OpcodeEncoding::standard; }

// The cleaned script name of a request, shared by every copy of it: a name
// comes from the file and may be hundreds of MiB long, while a request is
// copied for each script of a rebuild and into each emitter.
class ScriptName {
 public:
  ScriptName() = default;
  explicit ScriptName(std::string text)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}

  std::string_view text() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  bool empty() const { return text_ == nullptr; }

 private:
  std::shared_ptr<const std::string> text_;
};

// A type-system option resolved against the registry.
struct TypeSystem {
  std::string name = "none";  // normalised: "none" or a registered name
  types::TypeDetectorRef detector;   // null for "none"
};

// Fails with NormalizeSmartTypes' error for a name that is not "none" or
// registered (the empty name is the default system, "roblox"). The default
// system resolves even while it is not registered, to no detector.
Result<TypeSystem> resolveTypeSystem(std::string_view option);

// The options as a host gives them, before any check.
struct DecompileOptions {
  OpcodeEncoding encoding = OpcodeEncoding::standard;
  std::string_view scriptName{};
  std::string_view typeSystem{};  // empty: the default system
  bool exact = false;
  // The caller runs on one of a rebuild's worker threads: flow facts are not
  // computed on workers of their own.
  bool parallel = false;
};

struct DecompileRequest {
  std::span<const std::uint8_t> bytecode{};
  OpcodeEncoding encoding = OpcodeEncoding::standard;
  ScriptName scriptName{};  // after sanitizeScriptName
  TypeSystem types{};
  bool exact = false;
  bool parallel = false;

  bool roblox() const { return encoding == OpcodeEncoding::roblox; }
  // The detector that inference and annotation use: exact mode annotates nothing.
  const types::ExternalTypeDetector* detector() const { return exact ? nullptr : types.detector.get(); }

  // The same options for another script (a rebuild's next job): only the
  // name is cleaned, the type system stays as resolved.
  DecompileRequest forScript(std::span<const std::uint8_t> code, OpcodeEncoding scriptEncoding,
                             std::string_view name) const;
};

// Resolves the type system and cleans the script name. Fails only with the
// type-system error.
Result<DecompileRequest> makeDecompileRequest(std::span<const std::uint8_t> bytecode, const DecompileOptions& options);

// The host's defaults (the default type system, normal mode) without
// bytecode, for emitters that tests and benchmarks build directly.
DecompileRequest defaultDecompileRequest(OpcodeEncoding encoding);

}  // namespace mordwyn::decompiler::request
