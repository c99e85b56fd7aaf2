// The exported C functions. Each one checks and converts its arguments,
// copies the caller's input, hands the request to the core and returns the
// results in memory from the C allocator. No exception leaves this file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "core/fault_guard.h"
#include "core/requests.h"
#include "decompiler/driver/version.h"
#include "mordwyn/mordwyn.h"

namespace {

using mordwyn::core::ByteBuffer;
using mordwyn::core::ReconstructResponse;
using mordwyn::core::StatusCode;

// A NUL-terminated copy from the C allocator, or null when it has no memory.
char* cString(const std::string& text) {
  // The memory must come from malloc because the host gives it back through mordwyn_free, which
  // calls std::free. The extra byte holds the terminator: a text of 5 characters takes 6 bytes.
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p != nullptr) {
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
  }
  return p;
}

// Leaves *out_error untouched for an empty message, so it keeps the null the exports store on
// entry. It also ends up null when the copy finds no memory, so a caller must go by the status and
// not by the text.
void setError(char** out_error, const std::string& message) {
  if (out_error != nullptr && !message.empty()) *out_error = cString(message);
}

// Fills `copy`, or gives the message of a bad argument.
std::optional<std::string> copyInputBytes(const unsigned char* data, size_t data_len, ByteBuffer& copy) {
  // Length is tested before the pointer, so a null pointer with length 0 is reported as empty
  // input. It also keeps data_len - 1 below from wrapping.
  if (data_len == 0) return std::string("input data is empty");
  if (data == nullptr) return std::string("input data pointer is null");
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // The second test asks whether the address of the last byte would wrap, written as a subtraction
  // so that the test itself cannot overflow. With start 9 below the highest address, a length of
  // 10 passes (9 > 9 is false) and 11 is refused.
  if (data_len > static_cast<size_t>(std::numeric_limits<std::int64_t>::max()) ||
      data_len - 1 > std::numeric_limits<std::uintptr_t>::max() - start)
    return std::string("input data length out of range");
  // This allocation may throw, so callers run it inside faultFree.
  copy.assign(data, data + data_len);
  return std::nullopt;
}

mordwyn::core::Options toOptions(int decompile, int roblox_opcodes, const char* smart_types, int exact_bytecode) {
  mordwyn::core::Options o;
  o.decompile = decompile != 0;
  o.robloxOpcodes = roblox_opcodes != 0;
  // A std::string must not be built from a null pointer, so null becomes the empty text, which the
  // interface treats the same way.
  o.smartTypes = smart_types != nullptr ? smart_types : "";
  o.exactBytecode = exact_bytecode != 0;
  return o;
}

// Runs `body`; a fault that escapes it (such as no memory while copying the
// input) becomes the internal-error status and message.
template <class Body>
int faultFree(char** out_error, int onFault, Body&& body) {
  // An exception must not unwind into a C caller, so everything that can throw belongs in the
  // body. The value returned on a fault is the caller's choice, because the exports do not share
  // one result type.
  try {
    return body();
  } catch (...) {
    // Building the message allocates and may throw again, for instance when memory ran out in the
    // first place. The inner try keeps that second exception from escaping the handler.
    try {
      setError(out_error, mordwyn::core::internalErrorMessage(std::current_exception()));
    } catch (...) {
      // Not even the message could be made; the status still tells.
    }
    return onFault;
  }
}

using Request = ReconstructResponse (*)(mordwyn::core::ByteView, const mordwyn::core::Options&);

// Shared path of the three in-memory exports, which differ only in the core function passed as
// `request`. The outputs are cleared before anything can fail, so after any failure the data and
// statistics pointers are null and can be passed to mordwyn_free.
int runReconstructExport(const unsigned char* data, size_t data_len, int decompile, int roblox_opcodes,
                         const char* smart_types, int exact_bytecode, unsigned char** out_data,
                         size_t* out_data_len, char** out_stats, char** out_error, Request request) {
  if (out_data != nullptr) *out_data = nullptr;
  if (out_data_len != nullptr) *out_data_len = 0;
  if (out_stats != nullptr) *out_stats = nullptr;
  if (out_error != nullptr) *out_error = nullptr;
  return faultFree(out_error, mordwyn::core::StatusInternalError, [&]() -> int {
    // Only these two outputs are required; out_stats and out_error may be null. The test follows
    // the clearing above, which is why each pointer is checked there on its own.
    if (out_data == nullptr || out_data_len == nullptr) {
      setError(out_error, "out_data and out_data_len pointers must be non-null");
      return mordwyn::core::StatusBadInput;
    }
    // Declared here so that the copy outlives the request, which receives only a view of it.
    ByteBuffer input;
    if (auto bad = copyInputBytes(data, data_len, input)) {
      setError(out_error, *bad);
      return mordwyn::core::StatusBadInput;
    }
    ReconstructResponse r = request(input, toOptions(decompile, roblox_opcodes, smart_types, exact_bytecode));
    // A core failure passes its status through unchanged, and no data or statistics are handed
    // out.
    if (r.status != mordwyn::core::StatusOK) {
      setError(out_error, r.message);
      return r.status;
    }
    char* stats = nullptr;
    // The statistics are copied while `r` still owns the rebuilt file. If the copy fails, the
    // return lets `r` free the file and the caller gets no half-filled set of outputs; from the
    // release below on, nothing can fail.
    if (out_stats != nullptr && (stats = cString(r.stats)) == nullptr) {
      setError(out_error, "out of memory allocating statistics");
      return mordwyn::core::StatusInternalError;
    }
    // The rebuild wrote the file into C memory already: it goes to the host as it is.
    *out_data = r.data.release();
    *out_data_len = r.dataSize;
    if (out_stats != nullptr) *out_stats = stats;
    return mordwyn::core::StatusOK;
  });
}

}  // namespace

extern "C" {

MORDWYN_API const char* mordwyn_version(void) {
  // Made once; the same pointer for the life of the process.
  static const char* const version = [] {
    // The array takes its size from Version, so the copy holds it whole. A local static is
    // initialised once even when several threads make the first call together.
    static char text[sizeof mordwyn::decompiler::driver::Version];
    std::memcpy(text, mordwyn::decompiler::driver::Version, sizeof text);
    return text;
  }();
  return version;
}

// Counterpart of the malloc in cString, so memory from new must not be handed out through these
// exports. std::free does nothing for null.
MORDWYN_API void mordwyn_free(void* buffer) { std::free(buffer); }

MORDWYN_API void mordwyn_clear_cache(void) {
  // The function returns void, so an exception has no status to become and is dropped here, before
  // it can reach the C caller.
  try {
    mordwyn::core::clearCache();
  } catch (...) {
    // Nothing to report through this interface; the cache stays as it was.
  }
}

MORDWYN_API int mordwyn_detect_kind(const unsigned char* data, size_t data_len, char** out_error) {
  if (out_error != nullptr) *out_error = nullptr;
  // KindAny serves as the fault result too, so bad arguments, faults and undetected kinds look
  // alike in the return value and only the message tells them apart.
  return faultFree(out_error, mordwyn::reconstruction::KindAny, [&]() -> int {
    ByteBuffer input;
    if (auto bad = copyInputBytes(data, data_len, input)) {
      setError(out_error, *bad);
      return mordwyn::reconstruction::KindAny;
    }
    mordwyn::core::KindResponse r = mordwyn::core::detectKind(input);
    // Called whatever the outcome: an empty message leaves *out_error null.
    setError(out_error, r.message);
    return r.kind;
  });
}

MORDWYN_API int mordwyn_bytes(const unsigned char* data, size_t data_len, int decompile, int roblox_opcodes,
                              const char* smart_types, int exact_bytecode, unsigned char** out_data,
                              size_t* out_data_len, char** out_stats, char** out_error) {
  return runReconstructExport(data, data_len, decompile, roblox_opcodes, smart_types, exact_bytecode, out_data,
                              out_data_len, out_stats, out_error, mordwyn::core::reconstructBytes);
}

MORDWYN_API int mordwyn_rbxm(const unsigned char* data, size_t data_len, int decompile, int roblox_opcodes,
                             const char* smart_types, int exact_bytecode, unsigned char** out_data,
                             size_t* out_data_len, char** out_stats, char** out_error) {
  return runReconstructExport(data, data_len, decompile, roblox_opcodes, smart_types, exact_bytecode, out_data,
                              out_data_len, out_stats, out_error, mordwyn::core::reconstructRBXM);
}

MORDWYN_API int mordwyn_rbxl(const unsigned char* data, size_t data_len, int decompile, int roblox_opcodes,
                             const char* smart_types, int exact_bytecode, unsigned char** out_data,
                             size_t* out_data_len, char** out_stats, char** out_error) {
  return runReconstructExport(data, data_len, decompile, roblox_opcodes, smart_types, exact_bytecode, out_data,
                              out_data_len, out_stats, out_error, mordwyn::core::reconstructRBXL);
}

// Takes no data outputs, since the core function receives both paths itself. Otherwise it follows
// the same order as the in-memory exports: clear the outputs, check the pointers, run the request,
// then copy the statistics.
MORDWYN_API int mordwyn_file(const char* input_path, const char* output_path, int decompile, int roblox_opcodes,
                             const char* smart_types, int exact_bytecode, char** out_stats, char** out_error) {
  if (out_stats != nullptr) *out_stats = nullptr;
  if (out_error != nullptr) *out_error = nullptr;
  return faultFree(out_error, mordwyn::core::StatusInternalError, [&]() -> int {
    if (input_path == nullptr || output_path == nullptr) {
      setError(out_error, "input_path and output_path must be non-null");
      return mordwyn::core::StatusBadInput;
    }
    ReconstructResponse r = mordwyn::core::reconstructFile(
        input_path, output_path, toOptions(decompile, roblox_opcodes, smart_types, exact_bytecode));
    if (r.status != mordwyn::core::StatusOK) {
      setError(out_error, r.message);
      return r.status;
    }
    // The assignment sits inside the test, so a failed copy leaves *out_stats null. The request
    // has already succeeded by then, so this error status concerns the statistics and not the
    // output file.
    if (out_stats != nullptr && (*out_stats = cString(r.stats)) == nullptr) {
      setError(out_error, "out of memory allocating statistics");
      return mordwyn::core::StatusInternalError;
    }
    return mordwyn::core::StatusOK;
  });
}

}  // extern "C"
