/*
 * Puts together the final script text: header comment, optional directives, then the body lines.
 * displayVersion normalises the version that formatHeader embeds, and assembleSource appends every
 * part to one buffer reserved up front.
 */
#include "decompiler/driver/source_header.h"

#include "common/unicode.h"
#include "decompiler/driver/version.h"

namespace mordwyn::decompiler::driver {

std::string displayVersion(std::string_view version) {
  // Trimming comes first so that the tests on v[0] see the real first character: " 0.3.10 " gives
  // "v0.3.10", "V2" gives "v2" and "main" stays "main".
  const std::string v(trimWhiteSpace(version));
  if (v.empty()) return "dev";
  if (v[0] == 'v' || v[0] == 'V') return "v" + v.substr(1);
  if (v[0] < '0' || v[0] > '9') return v;
  return "v" + v;
}

std::string displayVersion() { return displayVersion(Version); }

std::string formatHeader() { return "-- Recovered by Kestrune " + displayVersion() + "; generated register names."; }

std::string assembleSource(const bytecode::Bytecode& bytecode, deinline::OptimizeLevel level, const text::Lines& lines) {
  std::size_t size = 64;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  out += formatHeader();
  out += '\n';
  const bytecode::Proto& main = bytecode.protos.at(static_cast<std::size_t>(bytecode.main));
  if (main.has(bytecode::ProtoFlag::NativeModule)) out += "--!native\n";
  if (const std::string_view directive = level.directive(); !directive.empty()) {
    out += directive;
    out += '\n';
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += '\n';
    out += lines[i];
  }
  out += '\n';
  return out;
}

}  // namespace mordwyn::decompiler::driver
