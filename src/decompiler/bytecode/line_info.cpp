#include "decompiler/bytecode/line_info.h"

namespace mordwyn::decompiler {

LineInfoResult readLineInfo(Reader& r, std::size_t codeWords) {
  LineInfoResult out;
  const auto flag = r.Byte();
  if (!flag.ok()) return out;
  if (*flag == 0) {
    out.ok = true;
    return out;
  }
  const auto gapLog = r.Byte();
  if (!gapLog.ok() || *gapLog > 30) return out;
  if (codeWords == 0) {
    out.ok = true;
    return out;
  }
  const unsigned gap = *gapLog;
  const auto deltas = r.Read(static_cast<std::int64_t>(codeWords));
  if (!deltas.ok()) return out;
  const std::size_t intervals = ((codeWords - 1) >> gap) + 1;
  const auto baseBytes = r.Read(static_cast<std::int64_t>(4 * intervals));
  if (!baseBytes.ok()) return out;

  // Interval bases accumulate as signed 32-bit numbers that wrap.
  std::vector<std::int32_t> bases(intervals);
  std::uint32_t base = 0;
  Reader baseReader(*baseBytes);
  for (std::size_t k = 0; k < intervals; ++k) {
    base += baseReader.Uint32().value();
    bases[k] = static_cast<std::int32_t>(base);
  }
  out.lines.resize(codeWords);
  std::uint8_t offset = 0;
  for (std::size_t i = 0; i < codeWords; ++i) {
    offset = static_cast<std::uint8_t>(offset + static_cast<std::uint8_t>((*deltas)[i]));
    out.lines[i] = static_cast<std::int64_t>(bases[i >> gap]) + offset;
  }
  out.ok = true;
  return out;
}

}  // namespace mordwyn::decompiler
