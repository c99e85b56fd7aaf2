#include "decompiler/driver/result_cache.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "common/large_stack.h"

namespace mordwyn::decompiler::driver {

std::size_t DecompileCacheKeyHash::operator()(const DecompileCacheKey& k) const noexcept {
  // The digest is already uniform; the other fields only tell options apart.
  std::uint64_t h = 0;
  std::memcpy(&h, k.dataHash.data(), sizeof h);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(k.scriptName));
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
  return found->second->source;
}

void DecompileResultCache::store(const DecompileCacheKey& key, std::string_view source) {
  // The copies are made before the lock is taken; only list and map work happen under it.
  Entry fresh{key, std::string(source)};
  std::lock_guard guard(mutex_);
  if (const auto found = index_.find(key); found != index_.end()) {
    recency_.splice(recency_.begin(), recency_, found->second);
    return;
  }
  if (recency_.size() >= capacity_) {
    index_.erase(recency_.back().key);
    recency_.pop_back();
  }
  recency_.push_front(std::move(fresh));
  index_.emplace(key, recency_.begin());
}

void DecompileResultCache::clear() {
  std::lock_guard guard(mutex_);
  index_.clear();
  recency_.clear();
}

std::size_t DecompileResultCache::size() const {
  std::lock_guard guard(mutex_);
  return recency_.size();
}

Result<std::string> decompileThroughCache(DecompileResultCache& cache, const UncachedDecompileFn& uncached,
                                          const request::DecompileRequest& request) {
  DecompileCacheKey key;
  key.roblox = request.roblox();
  key.scriptName = request.scriptName;
  key.smartTypes = request.types.name;
  key.exactBytecode = request.exact;
  key.dataLen = request.bytecode.size();
  key.dataHash = sha256(request.bytecode);

  if (std::optional<std::string> hit = cache.lookup(key)) return std::move(*hit);

  // Decompiling recurses with the structure of its input: never on a stack
  // whose size the library does not know.
  MORDWYN_ASSIGN_OR_RETURN(std::string source, runOnLargeStack<std::string>([&] { return uncached(request); }));
  cache.store(key, source);
  return source;
}

}  // namespace mordwyn::decompiler::driver
