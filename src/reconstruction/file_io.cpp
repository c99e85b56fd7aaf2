#include "reconstruction/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <random>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mordwyn::reconstruction {
namespace {

namespace fs = std::filesystem;

fs::path toPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

Error ioError(const char* operation, const std::string& path, const std::string& reason) {
  return Error::generic(std::string(operation) + " " + path + ": " + reason);
}
Error ioError(const char* operation, const std::string& path, int code) {
  return ioError(operation, path, std::generic_category().message(code));
}

#if defined(_WIN32)
std::FILE* openFile(const fs::path& path, const char* mode) {
  std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wmode.c_str());
}
#endif

// A new file that did not exist before; null with errno set on failure.
// `keepMode` >= 0: the file gets exactly those permission bits, else 0644
// less the umask.
std::FILE* createExclusive(const fs::path& path, [[maybe_unused]] int keepMode) {
#if defined(_WIN32)
  return openFile(path, "wbx");
#else
  // Owner-only until the kept bits are set, so the contents of a private
  // output are never readable by others, not even for a moment.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode >= 0 ? 0600 : 0644);
  if (fd < 0) return nullptr;
  if (keepMode >= 0 && ::fchmod(fd, static_cast<mode_t>(keepMode)) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = saved;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
#endif
}

// Only a short prefix of the output's name, cut between characters: the
// output's own name may already be near the file system's length limit.
std::string temporaryName(const std::string& base) {
  static std::atomic<unsigned long long> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr std::size_t kPrefixBytes = 32;
  std::size_t cut = std::min(base.size(), kPrefixBytes);
  while (cut > 0 && cut < base.size() && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".tmp-%llx-%llx", static_cast<unsigned long long>(random()),
                counter.fetch_add(1));
  return "." + base.substr(0, cut) + suffix;
}

}  // namespace

Result<ByteBuffer> readWholeFile(const std::string& path, std::uint64_t maxBytes) {
  const fs::path source = toPath(path);
  const auto tooLarge = [&](std::uint64_t size) {
    return ioError("read", path,
                   format("File of %llu bytes exceeds the input limit of %llu bytes",
                          static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxBytes)));
  };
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
  const int code = errno;
  const bool longer = !failed && std::fgetc(f) != EOF;
  std::fclose(f);
  if (failed) return ioError("read", path, code);
  if (longer) return ioError("read", path, "File changed while being read");
  data.resize(got);
#else
  // Non-blocking, so that a FIFO at the path is refused instead of waiting
  // for a writer; O_NONBLOCK is dropped again once the file proves regular.
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ioError("open", path, errno);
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
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ioError("read", path, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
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
    if (::mkdir(it->c_str(), 0755) != 0 && !(errno == EEXIST && fs::is_directory(*it, ec)))
      return ioError("mkdir", reinterpret_cast<const char*>(it->u8string().c_str()), errno);
#endif
  }
  if (!fs::is_directory(target, ec)) return ioError("mkdir", path, ENOTDIR);
  return Status::success();
}

Status replaceFile(const std::string& path, ByteView bytes) {
  const fs::path target = toPath(path);
  const fs::path dir = target.parent_path();
  const std::u8string base8 = target.filename().u8string();
  const std::string base(base8.begin(), base8.end());

  int keepMode = -1;
#if !defined(_WIN32)
  // The permission bits of the file the output replaces; a symbolic link is
  // followed to it (the link itself is what the rename replaces).
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    keepMode = static_cast<int>(existing.st_mode & 0777);
#endif

  fs::path temp;
  std::FILE* f = nullptr;
  for (int attempt = 0; attempt < 16 && f == nullptr; ++attempt) {
    const std::string name = temporaryName(base);
    temp = dir / fs::path(std::u8string(name.begin(), name.end()));
    f = createExclusive(temp, keepMode);
    if (f == nullptr && errno != EEXIST) break;
  }
  if (f == nullptr) return ioError("open", path, errno);

  int code = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) code = errno;
  if (code == 0 && std::fflush(f) != 0) code = errno;
#if !defined(_WIN32)
  // The new file's contents must be on disk before it takes the old one's name.
  if (code == 0 && ::fsync(fileno(f)) != 0) code = errno;
#endif
  if (std::fclose(f) != 0 && code == 0) code = errno;
  std::error_code ignored;
  if (code != 0) {
    fs::remove(temp, ignored);
    return ioError("write", path, code);
  }
  std::error_code renameError;
  fs::rename(temp, target, renameError);
  if (renameError) {
    fs::remove(temp, ignored);
    return ioError("rename", path, renameError.message());
  }
  return Status::success();
}

}  // namespace mordwyn::reconstruction
