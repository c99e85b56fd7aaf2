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

// The most symbolic links followed from the output path to the file they
// end in (Linux's own bound for one lookup).
inline constexpr int kMaxOutputLinks = 40;

// Writes `bytes` to the file at `path`. Symbolic links at `path` stay and
// are written through (each relative target read from its link's folder):
// - a regular file is replaced whole: the bytes go to a new temporary file
//   beside it, renamed over it once complete, so it is either left as it was
//   or replaced; the new file keeps the old one's permission bits;
// - where no file is (a new output, or the target of a dangling link), one
//   is made the same way, with 0644 less the umask;
// - a FIFO or device (a pipe behind /dev/stdout, /dev/null) is written into.
// A hard link at `path` gets a new file under that name; its other names
// keep the old contents.
Status writeOutputFile(const std::string& path, ByteView bytes);

}  // namespace mordwyn::reconstruction
