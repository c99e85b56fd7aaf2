/*
 * Decides by spelling alone whether a name has a form the emitter makes up. The two strict tests
 * share startsWithPrefix and allDigits, while hasGeneratedForm makes its own, looser check; an
 * empty prefix, or a name no longer than the prefix, fails all three.
 */
#include "decompiler/text/generated_names.h"

#include <cstring>

namespace mordwyn::decompiler::text {

namespace {

bool allDigits(const char* from, const char* to) {
  // An empty run is no number, which is what refuses "r2_" and "r_7" as snapshots for prefix "r".
  if (from == to) return false;
  for (; from != to; ++from)
    if (*from < '0' || *from > '9') return false;
  return true;
}

// Compared in place, byte by byte (prefixes are a few bytes): these run
// for every word of every indexed line.
bool startsWithPrefix(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || name.size() <= prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (name[k] != prefix[k]) return false;
  return true;
}

}  // namespace

bool isGeneratedRegName(std::string_view name, std::string_view prefix) {
  return startsWithPrefix(name, prefix) && allDigits(name.data() + prefix.size(), name.data() + name.size());
}

bool isValSnapshotReg(std::string_view name, std::string_view prefix) {
  if (!startsWithPrefix(name, prefix)) return false;
  const char* rest = name.data() + prefix.size();
  const char* end = name.data() + name.size();
  // Splits at the first "_", so a second one, as in "r2_7_1", falls among the digits and fails.
  const char* bar = static_cast<const char*>(std::memchr(rest, '_', static_cast<std::size_t>(end - rest)));
  return bar != nullptr && allDigits(rest, bar) && allDigits(bar + 1, end);
}

bool hasGeneratedForm(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = name.substr(prefix.size());
  if (rest[0] == '_') return true;
  std::size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  // "r12_x" passes, "r12x" does not.
  return i > 0 && (i == rest.size() || rest[i] == '_');
}

}  // namespace mordwyn::decompiler::text
