#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::text {

namespace {

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool isGeneratedRegName(std::string_view name, std::string_view prefix) {
  return !prefix.empty() && name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
         allDigits(name.substr(prefix.size()));
}

bool isValSnapshotReg(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = name.substr(prefix.size());
  const std::size_t bar = rest.find('_');
  return bar != std::string_view::npos && allDigits(rest.substr(0, bar)) && allDigits(rest.substr(bar + 1));
}

bool hasGeneratedForm(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = name.substr(prefix.size());
  if (rest[0] == '_') return true;
  std::size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  return i > 0 && (i == rest.size() || rest[i] == '_');
}

}  // namespace mordwyn::decompiler::text
