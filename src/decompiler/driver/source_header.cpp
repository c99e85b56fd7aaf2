#include "decompiler/driver/source_header.h"

#include "common/unicode.h"
#include "decompiler/driver/version.h"

namespace mordwyn::decompiler {

std::string DisplayVersion(std::string_view version) {
  const std::string v(trimWhiteSpace(version));
  if (v.empty()) return "dev";
  if (v[0] == 'v' || v[0] == 'V') return "v" + v.substr(1);
  if (v[0] < '0' || v[0] > '9') return v;
  return "v" + v;
}

std::string DisplayVersion() { return DisplayVersion(Version); }

std::string FormatHeader() { return "-- Recovered by Kestrune " + DisplayVersion() + "; generated register names."; }

std::string assembleSource(const Bytecode& bytecode, OptimizeLevel level, const Lines& lines) {
  std::size_t size = 64;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  out += FormatHeader();
  out += '\n';
  const Proto& main = bytecode.Protos.at(static_cast<std::size_t>(bytecode.Main));
  if (main.has(ProtoFlag::NativeModule)) out += "--!native\n";
  if (const std::string_view directive = level.Directive(); !directive.empty()) {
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

}  // namespace mordwyn::decompiler
