/*
 * Rebuilds one absolute source line per code word from a base for each interval of 2^gapLog words
 * plus a running one-byte offset. The reader must be consumed in the stored order: flag, shift,
 * offsets, bases.
 */
#include "decompiler/bytecode/line_info.h"

namespace mordwyn::decompiler::bytecode {

std::optional<std::vector<std::int64_t>> readLineInfo(Reader& r, std::size_t codeWords) {
  const auto flag = r.byte();
  if (!flag.ok()) return std::nullopt;
  if (*flag == 0) return std::vector<std::int64_t>{};
  const auto gapLog = r.byte();
  if (!gapLog.ok() || *gapLog > 30) return std::nullopt;
  if (codeWords == 0) return std::vector<std::int64_t>{};
  const unsigned gap = *gapLog;
  const auto deltas = r.read(static_cast<std::int64_t>(codeWords));
  if (!deltas.ok()) return std::nullopt;
  // Rounds up so that a partial last interval has a base: 5 words at shift 1 give (4 >> 1) + 1 =
  // 3.
  const std::size_t intervals = ((codeWords - 1) >> gap) + 1;
  const auto baseBytes = r.read(static_cast<std::int64_t>(4 * intervals));
  if (!baseBytes.ok()) return std::nullopt;

  // Interval bases accumulate as signed 32-bit numbers that wrap.
  std::vector<std::int32_t> bases(intervals);
  std::uint32_t base = 0;
  Reader baseReader(*baseBytes);
  for (std::size_t k = 0; k < intervals; ++k) {
    base += baseReader.uint32().value();
    bases[k] = static_cast<std::int32_t>(base);
  }
  std::vector<std::int64_t> lines(codeWords);
  std::uint8_t offset = 0;
  for (std::size_t i = 0; i < codeWords; ++i) {
    // Wraps modulo 256 and carries across intervals, so a delta of 255 steps back one.
    offset = static_cast<std::uint8_t>(offset + static_cast<std::uint8_t>((*deltas)[i]));
    lines[i] = static_cast<std::int64_t>(bases[i >> gap]) + offset;
  }
  return lines;
}

}  // namespace mordwyn::decompiler::bytecode
