// The fixture programs as the naming tests read them, the locals a
// whole-file replacement may rename to register names, and that renaming.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement.h"
#include "decompiler/text/statement_toolkit.h"
#include "naming_test_support.h"

namespace mordwyn::decompiler::naming::naming_test {

namespace fs = std::filesystem;

// Leading tabs become four spaces each, the indentation the passes read.
inline text::Lines readProgram(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  text::Lines lines = linesOf(text.str());
  for (std::string& line : lines) {
    std::size_t tabs = 0;
    while (tabs < line.size() && line[tabs] == '\t') ++tabs;
    if (tabs > 0) line = std::string(4 * tabs, ' ') + line.substr(tabs);
  }
  return lines;
}

// Names that can be renamed by a whole-file identifier replacement without
// changing what the program does: declared by "local" or a for header, and
// never a parameter, a local function's name or a table-constructor key.
inline std::vector<std::string> renamableLocals(const text::Lines& lines) {
  std::vector<std::string> declared;
  text::TextSet excluded;
  auto declare = [&](std::string_view name) {
    if (std::find(declared.begin(), declared.end(), name) == declared.end()) declared.emplace_back(name);
  };
  for (const std::string& line : lines) {
    const std::string_view t = trimWhiteSpace(line);
    for (const std::string& p : text::stripParameters(line).params) excluded.insert(p);
    if (t.starts_with("local function ")) {
      const std::string_view rest = t.substr(15);
      excluded.emplace(rest.substr(0, rest.find('(')));
    } else if (t.starts_with("local ")) {
      std::string_view names = t.substr(6);
      names = names.substr(0, names.find('='));
      std::size_t start = 0;
      while (start <= names.size()) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        std::string_view piece = trimWhiteSpace(names.substr(start, comma - start));
        piece = trimWhiteSpace(piece.substr(0, piece.find(':')));
        if (bytecode::isIdentifier(piece)) declare(piece);
        start = comma + 1;
      }
    } else if (const text::Statement header = text::readStatement(t); header.loop != text::Statement::Loop::none) {
      text::forEachListed(t, header, [&](const text::ListedName& v) { declare(v.name); });
    }
  }
  std::vector<std::string> out;
  for (const std::string& name : declared) {
    if (excluded.contains(name) || name == "_") continue;
    const RE2 key("(?:^|[{,])\\s*" + RE2::QuoteMeta(name) + "\\s*=[^=]");
    const RE2 entry("^\\s*" + RE2::QuoteMeta(name) + "\\s*=.*,$");
    bool isKey = false;
    for (const std::string& line : lines)
      isKey = isKey || RE2::PartialMatch(line, key) || RE2::PartialMatch(line, entry);
    if (!isKey) out.push_back(name);
  }
  return out;
}

// The program with the given locals renamed r1, r2, ... in order, as a
// decompiler without debug names would write them.
inline text::Lines withRegisterNames(text::Lines lines, const std::vector<std::string>& names) {
  for (std::size_t k = 0; k < names.size(); ++k)
    for (std::string& line : lines) line = passes::replaceIdentInLine(line, names[k], "r" + std::to_string(k + 1));
  return lines;
}

}  // namespace mordwyn::decompiler::naming::naming_test
