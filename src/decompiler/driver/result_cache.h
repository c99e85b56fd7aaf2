// The process-wide cache of decompiled scripts: at most 4,096 successful
// results and at most 256 MiB of them, the least recently used dropped
// first, under one mutex that is never held while decompiling. A host that
// keeps the library loaded is never left holding more than the bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "decompiler/request/decompile_request.h"

namespace mordwyn::decompiler::driver {

// The script name is kept as its length and digest: a name may be as long as
// a chunk, and the key is held in the index and in the entry.
struct DecompileCacheKey {
  bool roblox = false;
  std::uint64_t scriptNameLen = 0;                 // the request's cleaned name
  std::array<std::uint8_t, 32> scriptNameHash{};  // SHA-256 of that name
  std::string smartTypes;  // the name of the request's type system
  bool exactBytecode = false;
  std::uint64_t dataLen = 0;
  std::array<std::uint8_t, 32> dataHash{};  // SHA-256 of the bytecode

  bool operator==(const DecompileCacheKey&) const = default;
};

struct DecompileCacheKeyHash {
  std::size_t operator()(const DecompileCacheKey& k) const noexcept;
};

// The SHA-256 digest of `data`.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

class DecompileResultCache {
 public:
  static constexpr std::size_t kCapacity = 4096;
  // Keys and texts together.
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  explicit DecompileResultCache(std::size_t capacity = kCapacity, std::size_t maxBytes = kMaxBytes)
      : capacity_(capacity == 0 ? 1 : capacity), maxBytes_(maxBytes) {}
  DecompileResultCache(const DecompileResultCache&) = delete;
  DecompileResultCache& operator=(const DecompileResultCache&) = delete;

  // A copy of the cached text, its entry made the most recently used.
  std::optional<std::string> lookup(const DecompileCacheKey& key);
  // A key already present (another request stored it meanwhile) is only made
  // the most recently used; otherwise a copy of `source` goes in front, the
  // least recently used entries leaving first until both bounds hold. An
  // entry larger than the byte bound is not stored.
  void store(const DecompileCacheKey& key, std::string_view source);
  void clear();
  std::size_t size() const;
  // The bytes the entries count against the byte bound.
  std::size_t bytes() const;

  // What one entry counts against the byte bound.
  static std::size_t entryBytes(const DecompileCacheKey& key, std::string_view source);

 private:
  struct Entry {
    DecompileCacheKey key;
    std::string source;
  };
  using RecencyList = std::list<Entry>;  // most recently used first

  const std::size_t capacity_;
  const std::size_t maxBytes_;
  mutable std::mutex mutex_;
  RecencyList recency_;
  std::size_t bytes_ = 0;
  std::unordered_map<DecompileCacheKey, RecencyList::iterator, DecompileCacheKeyHash> index_;
};

// The work behind a cache miss.
using UncachedDecompileFn = std::function<Result<std::string>(const request::DecompileRequest& request)>;

// The decompile entry over any cache and any uncached work: answers a hit
// from `cache`, and on a miss runs `uncached` on a thread with a large stack
// (in place when the caller already has one) and stores its successful result.
Result<std::string> decompileThroughCache(DecompileResultCache& cache, const UncachedDecompileFn& uncached,
                                          const request::DecompileRequest& request);

}  // namespace mordwyn::decompiler::driver
