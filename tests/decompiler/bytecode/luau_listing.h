// Reads the Luau compiler's text listing (`luau-compile --text`) of a
// bytecode file into per-function records, for comparing a parse with what
// the compiler says it wrote.
#pragma once

#include <cstdint>
#include <fstream>
#include <regex>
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

inline std::vector<ListingFunction> readListing(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open listing " + path);
  static const std::regex function(R"(^Function (\d+) \((.*)\):$)");
  static const std::regex local(R"(^local (\d+): reg (\d+), start pc (\d+) line -?\d+, end pc (\d+) line -?\d+$)");
  // A range that ends where it starts.
  static const std::regex emptyLocal(R"(^local (\d+): reg (\d+), start pc (\d+) line -?\d+, no live range$)");
  static const std::regex argument(R"(^R(\d+): (\S+) \[argument\]$)");
  static const std::regex localType(R"(^R(\d+): (\S+) from (\d+) to (\d+)$)");
  static const std::regex upvalueType(R"(^U\d+: )");
  static const std::regex marker(R"(^ *(\d+): )");
  static const std::regex instruction(R"(^(?:L\d+: )?([A-Z][A-Z0-9_]*)(?: |$))");
  std::vector<ListingFunction> out;
  std::int64_t line = -1;
  std::string text;
  std::smatch m;
  while (std::getline(in, text)) {
    if (text.empty() || std::regex_search(text, upvalueType)) continue;
    if (std::regex_match(text, m, function)) {
      out.push_back(ListingFunction{std::stoi(m[1]), m[2], {}, {}, {}});
      line = -1;
      continue;
    }
    if (out.empty()) throw std::runtime_error("listing line before any function: " + text);
    ListingFunction& f = out.back();
    if (std::regex_match(text, m, local)) {
      f.locals.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoll(m[3]), std::stoll(m[4])});
    } else if (std::regex_match(text, m, emptyLocal)) {
      f.locals.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoll(m[3]), std::stoll(m[3]) - 1});
    } else if (std::regex_match(text, m, argument)) {
      f.types.push_back({std::stoi(m[1]), m[2], true, 0, 0});
    } else if (std::regex_match(text, m, localType)) {
      f.types.push_back({std::stoi(m[1]), m[2], false, std::stoll(m[3]), std::stoll(m[4])});
    } else if (std::regex_search(text, m, marker)) {
      line = std::stoll(m[1]);
    } else if (text.rfind("REMARK ", 0) == 0) {
      continue;
    } else if (std::regex_search(text, m, instruction)) {
      f.instructions.push_back({m[1], line});
    } else {
      throw std::runtime_error("unrecognised listing line: " + text);
    }
  }
  return out;
}

}  // namespace mordwyn::testing
