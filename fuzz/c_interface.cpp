// The library as a host calls it, over arbitrary bytes: mordwyn_bytes with
// decompiling on, then the rebuilt file read back. The first byte of an
// input chooses the options and the rest is the file: bit 0 the Roblox
// opcode encoding, bit 1 exact mode, bit 2 no type system (else the Roblox
// one), bit 3 no statistics pointer, bit 4 no error pointer.
//
// What the interface promises is checked: a status the header names and
// never an internal error; on success a buffer, statistics JSON when asked
// for and no message; on failure no buffer, no statistics and a message
// when asked for; a rebuilt file the library reads again; the kind
// detection agreeing with itself. A crash, a sanitizer report or a time-out
// is a bug too.
//
// Inputs are bounded to 64 KiB, as for the decompile target: the seeds
// (fuzz/seeds/c_interface/) are small model and place files holding
// compiled scripts, so a minute of fuzzing mutates many of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mordwyn/mordwyn.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool ok) {
  if (!ok) std::abort();
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The kind and its message agree: a message exactly when no kind was found.
int checkedKind(const unsigned char* data, std::size_t size) {
  char* error = reinterpret_cast<char*>(1);
  const int kind = mordwyn_detect_kind(data, size, &error);
  check(kind == MORDWYN_KIND_ANY || kind == MORDWYN_KIND_RBXM || kind == MORDWYN_KIND_RBXL);
  check((kind == MORDWYN_KIND_ANY) == (error != nullptr));
  check(error == nullptr || *error != '\0');
  mordwyn_free(error);
  return kind;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  const unsigned char* file = data + 1;
  const std::size_t length = size - 1;
  const int roblox = mode & 1;
  const int exact = (mode >> 1) & 1;
  const char* types = (mode & 4) != 0 ? "none" : "roblox";
  const bool wantStats = (mode & 8) == 0, wantError = (mode & 16) == 0;

  // Each input decompiles afresh; the cache would only answer repeats.
  mordwyn_clear_cache();
  const int kind = checkedKind(file, length);

  // Outputs start out non-null, so that one left unset shows.
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  size_t outLength = 1;
  char* stats = reinterpret_cast<char*>(1);
  char* error = reinterpret_cast<char*>(1);
  const int status = mordwyn_bytes(file, length, 1, roblox, types, exact, &out, &outLength,
                                   wantStats ? &stats : nullptr, wantError ? &error : nullptr);
  if (!wantStats) stats = nullptr;
  if (!wantError) error = nullptr;
  check(status == MORDWYN_STATUS_OK || status == MORDWYN_STATUS_BAD_INPUT ||
        status == MORDWYN_STATUS_RECONSTRUCT_FAILED);
  if (status == MORDWYN_STATUS_OK) {
    check(out != nullptr && error == nullptr);
    check(!wantStats || (stats != nullptr && startsWith(stats, "{\"decompiledCount\":") &&
                         stats[std::strlen(stats) - 1] == '}'));
    // A file the library wrote is one it reads again, of the same kind;
    // without decompiling, nothing is left to fail.
    check(kind != MORDWYN_KIND_ANY && checkedKind(out, outLength) == kind);
    unsigned char* again = nullptr;
    size_t againLength = 0;
    const int reread = mordwyn_bytes(out, outLength, 0, roblox, types, exact, &again, &againLength, nullptr, nullptr);
    check(reread == MORDWYN_STATUS_OK && again != nullptr);
    mordwyn_free(again);
  } else {
    check(out == nullptr && outLength == 0 && stats == nullptr);
    check(!wantError || (error != nullptr && *error != '\0'));
  }
  mordwyn_free(out);
  mordwyn_free(stats);
  mordwyn_free(error);
  return 0;
}
