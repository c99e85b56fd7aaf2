// What one line of emitted Luau declares, read from its text: the tests the
// passes use to tell a local, a local function or a function header apart.
// Each takes the line without its indent (trimmed text). Pure, never fail.
#pragma once

#include <string_view>

namespace mordwyn::decompiler::text {

struct NativeAttrStripped {
  std::string_view rest;  // the line after "@native ", leading blanks and tabs removed; else the line
  bool hadAttr = false;
};
NativeAttrStripped stripNativeAttr(std::string_view line);

// "local function <name>(", after an optional "@native " attribute.
bool localFuncDeclaresName(std::string_view line, std::string_view name);
// A "local" declaration (not a local function) naming the name before its
// "=", type annotations ignored.
bool localDeclaresName(std::string_view line, std::string_view name);

// A local statement or a local function declaring the name.
inline bool declaresLocalName(std::string_view line, std::string_view name) {
  return localDeclaresName(line, name) || localFuncDeclaresName(line, name);
}

// Calls f(name) for each name a "local" statement (not a local function)
// declares: the pieces before its "=" split at commas, each trimmed and cut
// at its first ":" (the annotation). Nothing for any other line.
template <class F>
void forEachLocalDeclared(std::string_view line, F&& f);

// The name of "local function <name>(" (untrimmed, as localFuncDeclaresName
// compares it), or "" for any other line.
std::string_view localFunctionName(std::string_view line);

}  // namespace mordwyn::decompiler::text

#include "decompiler/text/declaration_text_inl.h"
