// The file-system steps of a path-to-path rebuild. Errors read
// "<operation> <path>: <the system's reason>".
#pragma once

#include <string>

#include "common/result.h"
#include "reconstruction/container.h"

namespace mordwyn::reconstruction {

Result<ByteBuffer> readWholeFile(const std::string& path);

// Creates the directory and its missing parents (mode 0755 where modes exist).
Status makeDirectories(const std::string& path);

// Writes `bytes` to a new temporary file beside `path` and renames it over
// `path`, so `path` is either left as it was or replaced whole (mode 0644).
Status replaceFile(const std::string& path, ByteView bytes);

}  // namespace mordwyn::reconstruction
