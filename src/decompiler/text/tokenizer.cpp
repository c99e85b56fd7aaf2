#include "decompiler/text/statement_toolkit.h"

#include <algorithm>
#include <array>

#include "common/utf8.h"

namespace mordwyn::decompiler::text {

namespace {

// A valid tag always holds a NUL byte; most lines do not, and skip the trim.
bool isTag(std::string_view line) {
  return line.find('\0') != std::string_view::npos && parseExactLineTag(line).has_value();
}

// Byte classes, looked up once per byte of every tokenized line.
enum ByteClass : unsigned char { otherByte, separatorByte, digitByte, nameStartByte };
constexpr std::array<ByteClass, 256> byteClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (c == ' ' || (c >= 9 && c <= 13)) classes[static_cast<std::size_t>(c)] = separatorByte;
    else if (c >= '0' && c <= '9') classes[static_cast<std::size_t>(c)] = digitByte;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') classes[static_cast<std::size_t>(c)] = nameStartByte;
  }
  return classes;
}();
ByteClass classOf(unsigned char c) { return byteClasses[c]; }
bool isNameChar(unsigned char c) { return classOf(c) >= digitByte; }

template <class Emit>
void scanTokens(std::string_view s, Emit&& emit) {
  const std::size_t n = s.size();
  // The indent holds no token: its spaces go at once.
  std::size_t i = indentOf(s);
  bool afterAccess = false;  // the token scanned just before was "." or ":"
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    const ByteClass kind = classOf(c);
    if (kind == separatorByte) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    bool isString = false;
    if (c == '"') {
      isString = true;
      ++i;
      while (i < n && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
      i = i < n ? i + 1 : n;
    } else if (c == '.') {
      i += (i + 2 < n && s[i + 1] == '.' && s[i + 2] == '.') ? 3 : (i + 1 < n && s[i + 1] == '.') ? 2 : 1;
    } else if (kind == nameStartByte) {
      ++i;
      while (i < n && isNameChar(static_cast<unsigned char>(s[i]))) ++i;
    } else if (c >= 0x80) {
      i += decodeUtf8(s, i).width;
    } else {
      ++i;
    }
    const std::string_view token(s.data() + start, i - start);
    if (!isString && !afterAccess) emit(token);
    afterAccess = i - start == 1 && (c == '.' || c == ':');
  }
}

}  // namespace

const std::vector<std::string_view>& Tokenizer::tokenizeMasked(std::string_view masked) {
  tokens_.clear();
  // One allocation for the lines a tokenizer is asked, not a doubling per few tokens.
  if (tokens_.capacity() == 0) tokens_.reserve(32);
  scanTokens(masked, [this](std::string_view t) { tokens_.push_back(t); });
  return tokens_;
}

const std::vector<std::string_view>& Tokenizer::tokenize(std::string_view line) {
  if (isTag(line)) {
    tokens_.clear();
    return tokens_;
  }
  if (!hasStringLiteral(line)) return tokenizeMasked(line);
  maskStringLiteralsInto(line, masked_);
  return tokenizeMasked(masked_);
}

void tokenizeInto(std::string_view line, std::vector<std::string>& out) {
  out.clear();
  if (isTag(line)) return;
  const auto emit = [&out](std::string_view t) { out.emplace_back(t); };
  if (!hasStringLiteral(line)) {
    scanTokens(line, emit);
    return;
  }
  std::string masked;
  maskStringLiteralsInto(line, masked);
  scanTokens(masked, emit);
}

std::vector<std::string> tokens(std::string_view line) {
  std::vector<std::string> out;
  tokenizeInto(line, out);
  return out;
}

std::size_t forSeparatorToken(const std::vector<std::string_view>& tokens, std::size_t first) {
  std::size_t sep = first + 1;
  while (sep < tokens.size() && tokens[sep] != "=" && tokens[sep] != "in") ++sep;
  return std::min(sep, tokens.size());
}

}  // namespace mordwyn::decompiler::text
