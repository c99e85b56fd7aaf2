/*
 * Reads a whole regular file into memory and creates directory paths, reporting failures as errors
 * that carry the path and the system's reason. Reading checks the file's type and size before
 * allocating, takes exactly that many bytes, then tries for one more to detect growth. Directory
 * creation walks up to the nearest existing ancestor and then makes the missing levels downwards.
 */
#include "reconstruction/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "reconstruction/file_system.h"

namespace mordwyn::reconstruction {

namespace fs = std::filesystem;

Result<ByteBuffer> readWholeFile(const std::string& path, std::uint64_t maxBytes) {
  const fs::path source = toPath(path);
  const auto tooLarge = [&](std::uint64_t size) {
    return ioError("read", path,
                   format("File of %llu bytes exceeds the input limit of %llu bytes",
                          static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxBytes)));
  };
  // A size beyond max_size would make resize throw length_error, which the bad_alloc handlers
  // below don't catch. The lambda holds maxBytes by reference, so its message gives this lowered
  // limit.
  maxBytes = std::min<std::uint64_t>(maxBytes, ByteBuffer().max_size());
  ByteBuffer data;
#if defined(_WIN32)
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec) return ioError("open", path, ec.message());
  if (!fs::is_regular_file(status)) return ioError("read", path, "Not a regular file");
  const std::uintmax_t size = fs::file_size(source, ec);
  if (ec) return ioError("read", path, ec.message());
  if (size > maxBytes) return tooLarge(size);
  std::FILE* f = openFile(source, "rb");
  if (f == nullptr) return ioError("open", path, errno);
  try {
    data.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    return ioError("read", path, ENOMEM);
  }
  const std::size_t got = std::fread(data.data(), 1, data.size(), f);
  const bool failed = std::ferror(f) != 0;
  // Saved now, because fgetc and fclose may overwrite errno.
  const int code = errno;
  const bool longer = !failed && std::fgetc(f) != EOF;
  std::fclose(f);
  if (failed) return ioError("read", path, code);
  if (longer) return ioError("read", path, "File changed while being read");
  // A file that shrank after it was measured gives the shorter contents, not an error.
  data.resize(got);
#else
  // Non-blocking, so that a FIFO at the path is refused instead of waiting
  // for a writer; O_NONBLOCK is dropped again once the file proves regular.
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ioError("open", path, errno);
  // Closes the descriptor on every return below, the failures included.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ioError("read", path, errno);
  // A device, FIFO or directory may be endless or have no size to check.
  if (!S_ISREG(st.st_mode)) return ioError("read", path, "Not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > maxBytes) return tooLarge(size);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return ioError("read", path, errno);
  try {
    data.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return ioError("read", path, ENOMEM);
  }
  // Exactly the size the file had when opened: one that grows meanwhile
  // would otherwise be read without end.
  std::size_t got = 0;
  // One read may deliver less than asked for, so the loop continues from `got`; a return of 0
  // means the file ended early.
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ioError("read", path, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  // The size check covers only the moment of fstat, so one further byte tells whether the file has
  // grown since.
  std::uint8_t probe = 0;
  ssize_t more = 0;
  do more = ::read(fd, &probe, 1);
  while (more < 0 && errno == EINTR);
  if (more < 0) return ioError("read", path, errno);
  if (more > 0) return ioError("read", path, "File changed while being read");
#endif
  return data;
}

Status makeDirectories(const std::string& path) {
  const fs::path target = toPath(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) return Status::success();
  // Missing ancestors, deepest first. One that cannot even be looked up is
  // tried too, so that creating it reports the system's reason.
  std::vector<fs::path> missing;
  // For a/b/c where only a exists, this collects a/b/c and a/b, then stops at a. A relative path
  // ends at the empty parent, an absolute one at the root, which is its own parent.
  for (fs::path p = target; !p.empty(); p = p.parent_path()) {
    const fs::file_type type = fs::symlink_status(p, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::none) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
#if defined(_WIN32)
    if (!fs::create_directory(*it, ec) && ec) return ioError("mkdir", path, ec.message());
#else
    // An existing directory is no failure: another process may have just made it, or a trailing
    // slash lists it twice, as a/b and a/b/.
    if (::mkdir(it->c_str(), 0755) != 0 && !(errno == EEXIST && fs::is_directory(*it, ec)))
      return ioError("mkdir", reinterpret_cast<const char*>(it->u8string().c_str()), errno);
#endif
  }
  // Catches a target that exists as something else, such as a regular file: the walk stops at once
  // and nothing is created.
  if (!fs::is_directory(target, ec)) return ioError("mkdir", path, ENOTDIR);
  return Status::success();
}

}  // namespace mordwyn::reconstruction
