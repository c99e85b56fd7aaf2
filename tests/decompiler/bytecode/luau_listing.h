// Reads the Luau compiler's text listing (`luau-compile --text`) of a
// bytecode file into per-function records, for comparing a parse with what
// the compiler says it wrote.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <re2/re2.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace mordwyn::testing {

struct ListingInstruction {
  std::string opcode;
  std::int64_t line = -1;  // the source line of the last marker, -1 before any
};

struct ListingLocal {
  int index = 0;
  int reg = 0;
  std::int64_t startPC = 0;
  std::int64_t endPC = 0;  // the last pc of the range, as the listing writes it
};

struct ListingRegisterType {
  int reg = 0;
  std::string type;  // as the listing writes it: number, table, function, Part?, ...
  bool argument = false;
  std::int64_t from = 0;  // local types only
  std::int64_t to = 0;
};

struct ListingFunction {
  int id = 0;
  std::string name;  // "??" when the function has none
  std::vector<ListingInstruction> instructions;
  std::vector<ListingLocal> locals;
  std::vector<ListingRegisterType> types;
};

// The opcode of an instruction line, after an optional "L<n>: " label.
inline std::string opcodeOf(const std::string& text) {
  std::size_t start = 0;
  if (text.size() > 1 && text[0] == 'L' && std::isdigit(static_cast<unsigned char>(text[1]))) {
    const std::size_t colon = text.find(": ");
    if (colon == std::string::npos) throw std::runtime_error("unrecognised listing line: " + text);
    start = colon + 2;
  }
  std::size_t end = start;
  while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                               std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
    ++end;
  if (end == start || (end < text.size() && text[end] != ' '))
    throw std::runtime_error("unrecognised listing line: " + text);
  return text.substr(start, end - start);
}

inline std::vector<ListingFunction> readListing(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open listing " + path);
  static const RE2 function(R"(Function (\d+) \((.*)\):)");
  static const RE2 local(R"(local (\d+): reg (\d+), start pc (\d+) line -?\d+, end pc (\d+) line -?\d+)");
  // A range that ends where it starts.
  static const RE2 emptyLocal(R"(local (\d+): reg (\d+), start pc (\d+) line -?\d+, no live range)");
  static const RE2 argument(R"(R(\d+): (\S+) \[argument\])");
  static const RE2 localType(R"(R(\d+): (\S+) from (\d+) to (\d+))");
  static const RE2 upvalueType(R"(^U\d+: )");
  std::vector<ListingFunction> out;
  std::int64_t line = -1;
  std::string text;
  int a = 0, b = 0;
  std::int64_t c = 0, d = 0;
  std::string name;
  while (std::getline(in, text)) {
    if (text.empty() || (text[0] == 'U' && RE2::PartialMatch(text, upvalueType))) continue;
    // Most lines are source-line markers and instructions; they are read by hand (regexes are slow).
    const std::size_t digits = text.find_first_not_of(' ');
    if (digits != std::string::npos && std::isdigit(static_cast<unsigned char>(text[digits]))) {
      const std::size_t colon = text.find(": ", digits);
      if (colon != std::string::npos && text.find_first_not_of("0123456789", digits) == colon) {
        line = std::stoll(text.substr(digits, colon - digits));
        continue;
      }
    }
    if (text.rfind("Function ", 0) == 0 && RE2::FullMatch(text, function, &a, &name)) {
      out.push_back(ListingFunction{a, name, {}, {}, {}});
      line = -1;
      continue;
    }
    if (out.empty()) throw std::runtime_error("listing line before any function: " + text);
    ListingFunction& f = out.back();
    const bool registerLine = text.size() > 1 && text[0] == 'R' && std::isdigit(static_cast<unsigned char>(text[1]));
    if (!registerLine && text[0] != 'l' && text.rfind("REMARK ", 0) != 0) {
      f.instructions.push_back({opcodeOf(text), line});
    } else if (RE2::FullMatch(text, local, &a, &b, &c, &d)) {
      f.locals.push_back({a, b, c, d});
    } else if (RE2::FullMatch(text, emptyLocal, &a, &b, &c)) {
      f.locals.push_back({a, b, c, c - 1});
    } else if (RE2::FullMatch(text, argument, &a, &name)) {
      f.types.push_back({a, name, true, 0, 0});
    } else if (RE2::FullMatch(text, localType, &a, &name, &c, &d)) {
      f.types.push_back({a, name, false, c, d});
    } else if (text.rfind("REMARK ", 0) != 0) {
      throw std::runtime_error("unrecognised listing line: " + text);
    }
  }
  return out;
}

}  // namespace mordwyn::testing
