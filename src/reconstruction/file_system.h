// What the file steps of a path-to-path rebuild share: paths from UTF-8
// text, and errors that read "<operation> <path>: <the system's reason>".
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/error.h"

namespace mordwyn::reconstruction {

inline std::filesystem::path toPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline Error ioError(const char* operation, const std::string& path, const std::string& reason) {
  return Error::generic(std::string(operation) + " " + path + ": " + reason);
}
inline Error ioError(const char* operation, const std::string& path, int code) {
  return ioError(operation, path, std::generic_category().message(code));
}

#if defined(_WIN32)
inline std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
  std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wmode.c_str());
}
#endif

}  // namespace mordwyn::reconstruction
