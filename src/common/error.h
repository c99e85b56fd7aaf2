// Error values and internal faults shared by every area.
//
// Expected failures (malformed input, limits) travel as `Error` values inside
// a `Result`; their messages reach the host unchanged, so the texts are part
// of the interface. Bugs and impossible states throw `InternalFault` (or a
// standard exception such as std::out_of_range from checked access); the
// fault guard at the C boundary and on every worker turns them into
// "internal error: ...".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace mordwyn {

enum class ErrorKind : std::uint8_t {
  // Any failure outside the decompiler: file format, file system, options.
  Generic,
  // Makes a script fail: malformed or unsupported bytecode, or a decompiler limit.
  Decompile,
  // A function cannot be structured; the driver falls back to the dispatch form.
  // Also answers as a decompile error (see isDecompile).
  UnstructuredControlFlow,
};

struct Error {
  ErrorKind kind = ErrorKind::Generic;
  std::string message;

  static Error generic(std::string message) { return {ErrorKind::Generic, std::move(message)}; }
  static Error decompile(std::string message) { return {ErrorKind::Decompile, std::move(message)}; }
  static Error unstructured(std::string message) {
    return {ErrorKind::UnstructuredControlFlow, std::move(message)};
  }

  // True for both decompiler error kinds: an unstructured-flow error is a decompile error too.
  bool isDecompile() const {
    return kind == ErrorKind::Decompile || kind == ErrorKind::UnstructuredControlFlow;
  }
  bool isUnstructured() const { return kind == ErrorKind::UnstructuredControlFlow; }

  const std::string& what() const { return message; }
};

// A bug or impossible state; never used for bad input that the format can describe.
class InternalFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mordwyn

#define MORDWYN_CHECK(cond, msg)                      \
  do {                                                \
    if (!(cond)) throw ::mordwyn::InternalFault(msg); \
  } while (0)
