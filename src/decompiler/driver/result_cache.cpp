#include "decompiler/driver/result_cache.h"

#include <openssl/evp.h>

#include <cstring>
#include <iterator>
#include <memory>

#include "common/large_stack.h"

namespace mordwyn::decompiler::driver {

std::size_t DecompileCacheKeyHash::operator()(const DecompileCacheKey& k) const noexcept {
  // The digest is already uniform; the other fields only tell options apart.
  std::uint64_t h = 0;
  std::memcpy(&h, k.dataHash.data(), sizeof h);
  // Each step depends on the ones before it, so equal values in different fields do not simply
  // cancel out. The name length is left to the equality test, which settles collisions.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  std::uint64_t name = 0;
  std::memcpy(&name, k.scriptNameHash.data(), sizeof name);
  mix(static_cast<std::size_t>(name));
  mix(std::hash<std::string>{}(k.smartTypes));
  mix(static_cast<std::size_t>(k.dataLen));
  mix((k.roblox ? 1u : 0u) | (k.exactBytecode ? 2u : 0u));
  return static_cast<std::size_t>(h);
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
    throw InternalFault("SHA-256 digest failed");
  return digest;
}

std::optional<std::string> DecompileResultCache::lookup(const DecompileCacheKey& key) {
  std::lock_guard guard(mutex_);
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  recency_.splice(recency_.begin(), recency_, found->second);
  // Copied while the lock is held, because another thread could evict the entry as soon as it is
  // released.
  return found->second->source;
}

std::size_t DecompileResultCache::entryBytes(const DecompileCacheKey& key, std::string_view source) {
  return sizeof(Entry) + key.smartTypes.size() + source.size();
}

void DecompileResultCache::store(const DecompileCacheKey& key, std::string_view source) {
  const std::size_t bytes = entryBytes(key, source);
  if (bytes > maxBytes_) return;
  // The copy is made before the lock is taken, and the entries that leave are
  // freed after it is released: only list and map work happen under it.
  RecencyList fresh;
  fresh.push_back(Entry{key, std::string(source)});
  RecencyList leaving;
  std::lock_guard guard(mutex_);
  if (const auto found = index_.find(key); found != index_.end()) {
    recency_.splice(recency_.begin(), recency_, found->second);
    return;
  }
  // Drops entries from the back until both bounds hold: at a bound of 100 with 90 held, a new 20
  // pushes out an oldest entry of 30, leaving 60 and then 80. The size test at the top guarantees
  // that the entry fits once the list is empty.
  while (!recency_.empty() && (recency_.size() >= capacity_ || bytes_ + bytes > maxBytes_)) {
    const Entry& last = recency_.back();
    bytes_ -= entryBytes(last.key, last.source);
    index_.erase(last.key);
    leaving.splice(leaving.begin(), recency_, std::prev(recency_.end()));
  }
  recency_.splice(recency_.begin(), fresh);
  bytes_ += bytes;
  index_.emplace(key, recency_.begin());
}

void DecompileResultCache::clear() {
  // Declared before the guard and so destroyed after it, which keeps the freeing of the texts
  // outside the lock.
  RecencyList leaving;
  std::lock_guard guard(mutex_);
  index_.clear();
  leaving.swap(recency_);
  bytes_ = 0;
}

std::size_t DecompileResultCache::size() const {
  std::lock_guard guard(mutex_);
  return recency_.size();
}

std::size_t DecompileResultCache::bytes() const {
  std::lock_guard guard(mutex_);
  return bytes_;
}

Result<std::string> decompileThroughCache(DecompileResultCache& cache, const UncachedDecompileFn& uncached,
                                          const request::DecompileRequest& request) {
  DecompileCacheKey key;
  key.roblox = request.roblox();
  const std::string_view name = request.scriptName.text();
  key.scriptNameLen = name.size();
  key.scriptNameHash = sha256({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
  key.smartTypes = request.types.name;
  key.exactBytecode = request.exact;
  key.dataLen = request.bytecode.size();
  key.dataHash = sha256(request.bytecode);

  if (std::optional<std::string> hit = cache.lookup(key)) return std::move(*hit);

  // Decompiling recurses with the structure of its input: never on a stack
  // whose size the library does not know.
  MORDWYN_ASSIGN_OR_RETURN(std::string source, runOnLargeStack<std::string>([&] { return uncached(request); }));
  // Reached on success alone, since an error has already returned; a failed request is tried
  // afresh next time.
  cache.store(key, source);
  return source;
}

}  // namespace mordwyn::decompiler::driver
