#include "reconstruction/file_io.h"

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

std::FILE* openFile(const fs::path& path, const char* mode) {
#if defined(_WIN32)
  std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wmode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

// A new file that did not exist before; null with errno set on failure.
std::FILE* createExclusive(const fs::path& path) {
#if defined(_WIN32)
  return openFile(path, "wbx");
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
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

Result<ByteBuffer> readWholeFile(const std::string& path) {
  std::FILE* f = openFile(toPath(path), "rb");
  if (f == nullptr) return ioError("open", path, errno);
  ByteBuffer data;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
    data.insert(data.end(), chunk, chunk + n);
    if (n < sizeof chunk) {
      if (std::ferror(f)) {
        const int code = errno;
        std::fclose(f);
        return ioError("read", path, code);
      }
      break;
    }
  }
  std::fclose(f);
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

  fs::path temp;
  std::FILE* f = nullptr;
  for (int attempt = 0; attempt < 16 && f == nullptr; ++attempt) {
    const std::string name = temporaryName(base);
    temp = dir / fs::path(std::u8string(name.begin(), name.end()));
    f = createExclusive(temp);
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
