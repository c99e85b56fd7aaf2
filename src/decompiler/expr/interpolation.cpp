/*
 * Decodes a quoted literal into raw bytes, then writes those bytes again as a backtick string with
 * one argument's text at each "%*". Decoding comes first, so the scan for "%" sees real characters
 * rather than escapes. Both steps are all or nothing: the first thing they cannot express discards
 * the partial output and gives an empty optional.
 */
#include "decompiler/expr/interpolation.h"

namespace mordwyn::decompiler::expr {

std::optional<std::string> unquoteLuaBytes(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  const std::string_view body = text.substr(1, text.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // The literal writer always escapes the double quote; a bare one ends a
    // literal, so the text holds more than one.
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= body.size()) return std::nullopt;
    const char e = body[++i];
    switch (e) {
      case '"':
      case '\'':
      case '\\':
        out += e;
        continue;
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'v':
        out += '\v';
        continue;
      default:
        break;
    }
    // A decimal escape needs exactly three digits here: \065 gives 6 * 10 + 5 = 65, while \65
    // before a letter is refused.
    auto digit = [&](std::size_t k) { return k < body.size() && body[k] >= '0' && body[k] <= '9'; };
    if (!digit(i) || !digit(i + 1) || !digit(i + 2)) return std::nullopt;
    const int code = (body[i] - '0') * 100 + (body[i + 1] - '0') * 10 + (body[i + 2] - '0');
    if (code > 255) return std::nullopt;
    out += static_cast<char>(code);
    // Only two steps, since the loop's own increment passes the third digit.
    i += 2;
  }
  return out;
}

std::optional<std::string> tryFormatInterpolation(const Value& format, std::span<const Value> args) {
  if (args.empty() || !format.effects.empty() || !format.regs.isZero()) return std::nullopt;
  std::optional<std::string> fmt = unquoteLuaBytes(format.text.view());
  if (!fmt) return std::nullopt;
  std::size_t total = fmt->size() + 2;
  for (const Value& a : args) {
    // A multi value may stand for several arguments, which would upset the pairing of one argument
    // to one "%*".
    if (a.multi || a.text.contains('\n')) return std::nullopt;
    total += a.text.size() + 4;
  }

  std::string out;
  out.reserve(total);
  out += '`';
  std::size_t next = 0;
  const std::string& f = *fmt;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(f[i]);
    switch (c) {
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\\':
      case '`':
      case '{':
        out += '\\';
        out += static_cast<char>(c);
        continue;
      case '%': {
        if (i + 1 >= f.size()) return std::nullopt;
        const char d = f[++i];
        if (d == '%') {
          out += '%';
        } else if (d == '*') {
          if (next >= args.size()) return std::nullopt;
          const SharedText& t = args[next++].text;
          // Luau rejects "{{" in an interpolated string, so a table constructor is kept apart from
          // the opening brace by a space.
          if (t.starts_with('{')) {
            out += "{ ";
            out += t.view();
            out += " }";
          } else {
            out += '{';
            out += t.view();
            out += '}';
          }
        } else {
          return std::nullopt;
        }
        continue;
      }
      default:
        break;
    }
    // Other control bytes and everything from 127 up are refused, not escaped.
    if (c < 32 || c >= 127) return std::nullopt;
    out += static_cast<char>(c);
  }
  // Arguments left over would vanish from the output together with their evaluation, so the
  // rewrite is refused.
  if (next != args.size()) return std::nullopt;
  out += '`';
  return out;
}

}  // namespace mordwyn::decompiler::expr
