// Loading the API description from the gzip member the library carries.
#include <zlib.h>

#include <limits>

#include "decompiler/types/roblox_api_dump.h"

namespace mordwyn::decompiler::types {
namespace {

// Far above any real catalogue (about 1 MB); keeps a damaged or hostile
// member from inflating without end.
constexpr std::uint64_t maxDescriptionBytes = 64ull * 1024 * 1024;

// One gzip member inflated piece by piece; zlib checks the header, the CRC
// and the length in the trailer.
class GzipMemberReader {
 public:
  explicit GzipMemberReader(std::span<const std::uint8_t> gzip) {
    // 16 + MAX_WBITS: a gzip wrapper only, not zlib or raw deflate.
    ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    stream_.next_in = const_cast<Bytef*>(gzip.data());
    stream_.avail_in = static_cast<uInt>(gzip.size());
    tooBig_ = gzip.size() > std::numeric_limits<uInt>::max();
  }
  ~GzipMemberReader() {
    if (ready_) inflateEnd(&stream_);
  }
  GzipMemberReader(const GzipMemberReader&) = delete;
  GzipMemberReader& operator=(const GzipMemberReader&) = delete;

  Result<std::size_t> read(std::span<char> into) {
    if (!ready_) return Error::generic("gzip: cannot start the decompressor");
    if (tooBig_) return Error::generic("gzip: input too large");
    if (ended_) return std::size_t{0};
    stream_.next_out = reinterpret_cast<Bytef*>(into.data());
    stream_.avail_out = static_cast<uInt>(into.size());
    while (stream_.avail_out == into.size()) {
      int rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        if (stream_.avail_in != 0) return Error::generic("gzip: data after the member");
        break;
      }
      if (rc == Z_BUF_ERROR && stream_.avail_in == 0) return Error::generic("gzip: unexpected end of data");
      if (rc != Z_OK) return Error::generic(std::string("gzip: ") + (stream_.msg ? stream_.msg : "invalid data"));
    }
    std::size_t got = into.size() - stream_.avail_out;
    total_ += got;
    if (total_ > maxDescriptionBytes) return Error::generic("gzip: description too large");
    return got;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool tooBig_ = false;
  bool ended_ = false;
  std::uint64_t total_ = 0;
};

}  // namespace

Result<RobloxAPIDump> loadRobloxAPIDumpGzip(std::span<const std::uint8_t> gzip) {
  if (gzip.empty()) return Error::generic("gzip: no data");
  GzipMemberReader reader(gzip);
  return parseRobloxAPIDump([&reader](std::span<char> into) { return reader.read(into); });
}

const RobloxAPIDump* OnceLoadedRobloxAPIDump::get() const {
  std::call_once(once_, [this] {
    if (gzip_.empty()) return;
    Result<RobloxAPIDump> loaded = loadRobloxAPIDumpGzip(gzip_);
    if (loaded.ok()) dump_ = std::make_unique<const RobloxAPIDump>(std::move(loaded).value());
  });
  return dump_.get();
}

}  // namespace mordwyn::decompiler::types
