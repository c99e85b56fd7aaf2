/*
 * Formats a double as Luau source by trying special values, pi forms, whole numbers, fixed
 * decimals and scientific form in that order; the later forms rely on the earlier ones having
 * taken NaN, infinity and zero away.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/error.h"
#include "decompiler/bytecode/literal_text.h"
#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::bytecode {

std::string numberLiteral(double value) {
  if (std::isnan(value)) return "(0/0)";
  if (std::isinf(value)) return value > 0 ? "(1/0)" : "(-1/0)";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0";

  const auto& pi = opcodeTables().piLiterals;
  if (auto it = pi.find(std::bit_cast<std::uint64_t>(value)); it != pi.end()) return std::string(it->second);

  const double magnitude = std::fabs(value);
  char buf[400];
  std::to_chars_result r;
  // The bound also keeps the cast to long long in range: 3.0 prints as 3, while 1e15 goes on to
  // the fixed form.
  if (magnitude < 1e15 && std::trunc(value) == value) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    MORDWYN_CHECK(r.ec == std::errc(), "integer literal does not fit");
    return std::string(buf, r.ptr);
  }
  if (magnitude >= 1e-4 && magnitude < 1e16) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    MORDWYN_CHECK(r.ec == std::errc(), "number literal does not fit");
    std::string out(buf, r.ptr);
    // Whole values from 1e15 up to 1e16 come out without a point, so 1e15 becomes
    // 1000000000000000.0.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  // Scientific form: shortest digits, exponent sign and at least two digits.
  r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  MORDWYN_CHECK(r.ec == std::errc(), "number literal does not fit");
  return std::string(buf, r.ptr);
}

}  // namespace mordwyn::decompiler::bytecode
