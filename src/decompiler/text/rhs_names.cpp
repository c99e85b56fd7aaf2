#include "decompiler/text/rhs_names.h"

#include <memory>

#include <re2/re2.h>

#include "common/error.h"
#include "common/unicode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/text/code_words.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::text {

namespace {

// The patterns are pure ASCII. Outside the case-insensitive one they are
// run over bytes, so that any byte (valid UTF-8 or not) matches "." and
// negated classes the same way a character would; the case-insensitive one
// runs over UTF-8 so that case folding covers the Unicode folds of ASCII
// letters (K and the Kelvin sign, s and the long s).
std::unique_ptr<RE2> compile(const char* pattern, bool utf8 = false) {
  RE2::Options options;
  options.set_log_errors(false);
  if (!utf8) options.set_encoding(RE2::Options::EncodingLatin1);
  auto re = std::make_unique<RE2>(pattern, options);
  MORDWYN_CHECK(re->ok(), std::string("bad name pattern: ") + pattern);
  return re;
}

struct RhsPatterns {
  std::unique_ptr<RE2> getService = compile(R"re(:GetService\("([A-Za-z_][A-Za-z0-9_]*)"\)$)re");
  std::unique_ptr<RE2> getServiceCall = compile(
      R"re((?i)^(?:[A-Za-z_][A-Za-z0-9_]*\.)*getService\(\s*game\s*,\s*"([A-Za-z_][A-Za-z0-9_]*)"\s*\)$)re", true);
  std::unique_ptr<RE2> localPlayerOr = compile(R"re(^[A-Za-z_][A-Za-z0-9_]*\.LocalPlayer\s+or\s+)re");
  std::unique_ptr<RE2> instanceNew = compile(R"re(^Instance\.new\("([A-Za-z_][A-Za-z0-9_]*)"(?:,|\)))re");
  std::unique_ptr<RE2> instanceNewChoice = compile(
      R"re(^if .+ then Instance\.new\("([A-Za-z_][A-Za-z0-9_]*)"(?:,|\)).* else Instance\.new\("([A-Za-z_][A-Za-z0-9_]*)"(?:,|\)))re");
  std::unique_ptr<RE2> findChild = compile(
      R"re(:(?:FindFirstChild|WaitForChild|FindFirstChildOfClass|FindFirstChildWhichIsA)\("([A-Za-z_][A-Za-z0-9_]*)"(?:,[^)]*)?\)$)re");
  std::unique_ptr<RE2> connect = compile(R"re(\.([A-Za-z_][A-Za-z0-9_]*):Connect\()re");
  std::unique_ptr<RE2> classNew = compile(R"re(^([A-Z][A-Za-z0-9_]*)\.new\()re");
  std::unique_ptr<RE2> setmetatableSelf =
      compile(R"re(^setmetatable\(\s*\{.*\}\s*,\s*[A-Za-z_][A-Za-z0-9_]*\s*\)$)re");
  std::unique_ptr<RE2> featureFlag = compile(R"re((?:getUserFlag|GetFastFlag)\("([A-Za-z_][A-Za-z0-9_]*)"\)$)re");
};

const RhsPatterns& rhsPatterns() {
  static const RhsPatterns patterns;
  return patterns;
}

// Built with the other tables when the library loads.
[[maybe_unused]] const RhsPatterns& loadTimePatterns = rhsPatterns();

bool search(const RE2& re, std::string_view text) { return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re); }

bool search(const RE2& re, std::string_view text, std::string* capture) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, capture);
}


// Every shape inferNameFromRHS names holds one of these bytes, except a
// setmetatable call.
bool holdsShapeByte(std::string_view text) {
  for (const char c : text)
    if (c == '.' || c == ':' || c == '"') return true;
  return false;
}

// The last name of a path of two or more ASCII names joined by dots
// ("a.b.c" gives "c"), or "" when the text is not such a path. Values are
// mostly calls and arithmetic: a scan of the bytes settles it.
std::string_view lastNameOfDottedPath(std::string_view text) {
  std::size_t nameStart = 0;
  bool dotted = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.') {
      const auto c = static_cast<unsigned char>(text[i]);
      if (i == nameStart ? !code_words::isWordStart(c) : !code_words::isWordByte(c)) return {};
      continue;
    }
    if (i == nameStart) return {};  // an empty name
    if (i < text.size()) {
      dotted = true;
      nameStart = i + 1;
    }
  }
  return dotted ? text.substr(nameStart) : std::string_view{};
}

// The module a require call names, for require(PATH:WaitForChild("Name"))
// and require(PATH:FindFirstChild("Name")) first, then require(PATH.Name).
// Both shapes end in a name just before the closing parentheses and fix the
// bytes before it, so a scan back from the end settles them; the path
// between may be any bytes but a line break.
std::string_view requiredModuleName(std::string_view text) {
  constexpr std::string_view kCall = "require(";
  if (!text::startsWith(text, kCall) || text.back() != ')') return {};
  const auto nameBefore = [&](std::size_t end) {
    std::size_t start = end;
    while (start > 0 && code_words::isWordByte(static_cast<unsigned char>(text[start - 1]))) --start;
    if (start == end || !code_words::isWordStart(static_cast<unsigned char>(text[start]))) start = end;
    return start;
  };
  const auto pathIsOneLine = [&](std::size_t pathEnd) {
    return text.substr(kCall.size(), pathEnd - kCall.size()).find('\n') == std::string_view::npos;
  };
  if (text.ends_with("\"))")) {
    const std::size_t end = text.size() - 3;
    const std::size_t start = nameBefore(end);
    if (start < end && text[start - 1] == '"') {
      const std::string_view head = text.substr(0, start - 1);
      for (const std::string_view method : {std::string_view(":WaitForChild("), std::string_view(":FindFirstChild(")}) {
        if (head.size() >= kCall.size() + method.size() && head.ends_with(method) &&
            pathIsOneLine(head.size() - method.size()))
          return text.substr(start, end - start);
      }
    }
  }
  const std::size_t end = text.size() - 1;
  const std::size_t start = nameBefore(end);
  if (start < end && start > kCall.size() && text[start - 1] == '.' && pathIsOneLine(start - 1))
    return text.substr(start, end - start);
  return {};
}

}  // namespace

const RE2& instanceNewPattern() { return *rhsPatterns().instanceNew; }
const RE2& instanceNewChoicePattern() { return *rhsPatterns().instanceNewChoice; }

std::string inferNameFromRHS(std::string_view expression) {
  const std::string_view text = trimLineText(expression);
  if (text.empty()) return {};
  // Most values are plain arithmetic or calls: one pass over the bytes
  // rules out every shape below.
  if (!holdsShapeByte(text) && !text::startsWith(text, "setmetatable(")) return {};
  const RhsPatterns& p = rhsPatterns();
  std::string capture, second;

  // Each pattern is tried only when the text holds a literal part every
  // match of it needs: most values are none of these shapes.
  auto has = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
  if (text.back() == ')' && has(":GetService(\"") && search(*p.getService, text, &capture)) return capture;
  // Case folding lets other letters stand for these, but a match always
  // ends with a closing parenthesis and holds a quoted name.
  if (text.back() == ')' && has("\"") && search(*p.getServiceCall, text, &capture)) return capture;
  if (has(".LocalPlayer") && search(*p.localPlayerOr, text)) return "localPlayer";
  if (text::startsWith(text, "require(")) {
    if (const std::string_view module = requiredModuleName(text); !module.empty()) return std::string(module);
  }
  if (text::startsWith(text, "Instance.new(\"") && search(*p.instanceNew, text, &capture)) return lowerCamel(capture);
  if (text::startsWith(text, "if ") && has("Instance.new(\"") &&
      RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *p.instanceNewChoice, &capture, &second) &&
      capture == second) {
    return lowerCamel(capture);
  }
  if (text.back() == ')' && (has(":FindFirstChild") || has(":WaitForChild(\"")) && search(*p.findChild, text, &capture))
    return lowerCamel(capture);
  if (has(":QueryDescendants(")) return "descendants";
  if (text::startsWith(text, "coroutine.create(")) return "co";
  if (has(":Connect(") && search(*p.connect, text, &capture)) return lowerCamel(capture) + "Conn";
  if (text[0] >= 'A' && text[0] <= 'Z' && has(".new(") && search(*p.classNew, text, &capture) && !bytecode::opcodeTables().datatypeConstructors.contains(capture)) {
    return lowerCamel(capture);
  }
  if (text.back() == ')' && text::startsWith(text, "setmetatable(") && search(*p.setmetatableSelf, text)) return "self";
  if (text.ends_with("\")") && has("Flag(\"") && search(*p.featureFlag, text, &capture)) return "FFlag" + capture;
  if (!text::startsWith(text, "Enum.")) {
    if (const std::string_view last = lastNameOfDottedPath(text); last.size() > 1) return lowerCamel(last);
  }
  return {};
}

}  // namespace mordwyn::decompiler::text
