// The corpus of real Luau code beside the project (../shared/corpus/react-luau
// from the project root). It is not part of the repository: tests that read
// it skip when it is absent.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/test_data.h"

namespace mordwyn::testing {

inline std::filesystem::path realCorpusDir() { return dataPath("../../../shared/corpus/react-luau"); }

// Every .lua and .luau file below the corpus folder, sorted; empty when the
// folder is absent.
inline std::vector<std::filesystem::path> realCorpusFiles() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  if (!std::filesystem::is_directory(realCorpusDir(), ec)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(realCorpusDir(), ec)) {
    const std::filesystem::path ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".lua" || ext == ".luau")) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace mordwyn::testing
