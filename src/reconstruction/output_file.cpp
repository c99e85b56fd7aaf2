// Writing the rebuilt file to the output path: through its symbolic links,
// replacing a regular file only with a complete one.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "reconstruction/file_io.h"
#include "reconstruction/file_system.h"

namespace mordwyn::reconstruction {
namespace {

namespace fs = std::filesystem;

// Where the bytes for an output path go.
struct OutputTarget {
  fs::path path;
  // A FIFO or device, or a file the links reach but no name of theirs
  // names: opened and written rather than replaced.
  bool writeInto = false;
};

// The name the chain of symbolic links at `given` ends in; `given` itself
// when it is no link.
Result<fs::path> followLinks(const fs::path& given, const std::string& output) {
  fs::path at = given;
  for (int links = 0;; ++links) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (ec && status.type() != fs::file_type::not_found) return ioError("open", output, ec.message());
    if (status.type() != fs::file_type::symlink) return at;
    if (links == kMaxOutputLinks) return ioError("open", output, ELOOP);
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return ioError("open", output, ec.message());
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
}

Result<OutputTarget> resolveOutput(const std::string& output) {
  const fs::path given = toPath(output);
  std::error_code ec;
  const fs::file_status status = fs::status(given, ec);  // through every link
  const fs::file_type type = status.type();
  if (ec && type != fs::file_type::not_found) return ioError("open", output, ec.message());
  if (type != fs::file_type::regular && type != fs::file_type::directory && type != fs::file_type::not_found)
    return OutputTarget{given, true};
  MORDWYN_ASSIGN_OR_RETURN(fs::path end, followLinks(given, output));
  // A link the kernel resolves by itself (/proc/self/fd/N to a deleted
  // file) reads back as a name that is not the file: write into the file.
  if (type == fs::file_type::regular && !fs::equivalent(end, given, ec)) return OutputTarget{given, true};
  return OutputTarget{std::move(end), false};
}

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

// Writes a new temporary file beside `target` and renames it over `target`.
// Messages name `output`, the path the caller gave.
Status replaceWhole(const fs::path& target, ByteView bytes, const std::string& output) {
  const fs::path dir = target.parent_path();
  const std::u8string base8 = target.filename().u8string();
  const std::string base(base8.begin(), base8.end());

  int keepMode = -1;
#if !defined(_WIN32)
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
  if (f == nullptr) return ioError("open", output, errno);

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
    return ioError("write", output, code);
  }
  std::error_code renameError;
  fs::rename(temp, target, renameError);
  if (renameError) {
    fs::remove(temp, ignored);
    return ioError("rename", output, renameError.message());
  }
  return Status::success();
}

// Writes into an existing file that is not replaced by name: a FIFO or
// device as it is, a regular file from its start.
Status writeInto(const fs::path& target, ByteView bytes, const std::string& output) {
#if defined(_WIN32)
  std::FILE* f = openFile(target, "wb");
  if (f == nullptr) return ioError("open", output, errno);
  int code = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) code = errno;
  if (std::fclose(f) != 0 && code == 0) code = errno;
  if (code != 0) return ioError("write", output, code);
#else
  int fd = -1;
  do fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return ioError("open", output, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    const int code = errno;
    ::close(fd);
    return ioError("write", output, code);
  }
  int code = 0;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      code = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && code == 0 && errno != EINTR) code = errno;
  if (code != 0) return ioError("write", output, code);
#endif
  return Status::success();
}

}  // namespace

Status writeOutputFile(const std::string& path, ByteView bytes) {
  MORDWYN_ASSIGN_OR_RETURN(const OutputTarget target, resolveOutput(path));
  return target.writeInto ? writeInto(target.path, bytes, path) : replaceWhole(target.path, bytes, path);
}

}  // namespace mordwyn::reconstruction
