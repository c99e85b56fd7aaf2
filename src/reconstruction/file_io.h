// The file-system steps of a path-to-path rebuild. Errors read
// "<operation> <path>: <the system's reason>".
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "reconstruction/container.h"

namespace mordwyn::reconstruction {

// The largest input file a rebuild reads. The container frames chunks until
// its data ends, so the format bounds each chunk (16 + 2^32 - 1 bytes) but not
// the whole file; the bound is the one the buffer exports put on a caller's
// bytes, 2^63 - 1.
inline constexpr std::uint64_t kMaxInputFileSize = 0x7FFFFFFFFFFFFFFFull;

// The whole of a regular file of at most `maxBytes` bytes. Anything else (a
// device, FIFO or directory, or a larger file) is refused before it is read.
Result<ByteBuffer> readWholeFile(const std::string& path, std::uint64_t maxBytes = kMaxInputFileSize);

// Creates the directory and its missing parents (mode 0755 where modes exist).
Status makeDirectories(const std::string& path);

// Writes `bytes` to a new temporary file beside `path` and renames it over
// `path`, so `path` is either left as it was or replaced whole. The new file
// keeps the permission bits of the regular file found at `path` (through a
// symbolic link); a new output gets 0644 less the umask.
Status replaceFile(const std::string& path, ByteView bytes);

}  // namespace mordwyn::reconstruction
