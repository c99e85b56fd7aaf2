// Result<T>: a value or an Error, the project's "result plus error".
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "common/error.h"

namespace mordwyn {

// Holds a T at index 0 or an Error at index 1 of the variant, and the index alone tells them
// apart. Both constructors are implicit, so a function can return a plain value or an Error.
// Reading the wrong side throws InternalFault, so callers test ok() first.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked(); }
  // The const_cast only lets the const readers share checked(), which modifies nothing.
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return const_cast<Result*>(this)->checked(); }

  const Error& error() const {
    if (ok()) throw InternalFault("Result::error on a value");
    return std::get<1>(state_);
  }
  // Gives a reference into this object, so it must not outlive the Result. ok() stays false after
  // the caller has moved the error out.
  Error&& takeError() {
    if (ok()) throw InternalFault("Result::takeError on a value");
    return std::move(std::get<1>(state_));
  }

 private:
  T& checked() {
    if (!ok()) throw InternalFault("Result::value on an error: " + std::get<1>(state_).message);
    return std::get<0>(state_);
  }
  std::variant<T, Error> state_;
};

// Success or an Error, for operations that give nothing else.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}

  static Status success() { return {}; }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    if (!failed_) throw InternalFault("Status::error on success");
    return error_;
  }
  Error&& takeError() {
    if (!failed_) throw InternalFault("Status::takeError on success");
    return std::move(error_);
  }

 private:
  Error error_;
  // Kept apart from error_, because a default Error is a valid Generic one and could not mark
  // success by itself.
  bool failed_ = false;
};

}  // namespace mordwyn

// Early return of the error of a Result or Status expression.
#define MORDWYN_TRY(expr)                              \
  do {                                                 \
    auto&& mordwyn_try_result_ = (expr);               \
    if (!mordwyn_try_result_.ok()) return mordwyn_try_result_.takeError(); \
  } while (0)

// Binds the value of a Result expression to `decl`, or returns its error.
#define MORDWYN_CONCAT_INNER_(a, b) a##b
#define MORDWYN_CONCAT_(a, b) MORDWYN_CONCAT_INNER_(a, b)
#define MORDWYN_ASSIGN_OR_RETURN(decl, expr) \
  MORDWYN_ASSIGN_OR_RETURN_IMPL_(MORDWYN_CONCAT_(mordwyn_result_, __LINE__), decl, expr)
// Expands to several statements without a block, because decl must stay visible afterwards; it
// therefore cannot be the body of an unbraced if.
#define MORDWYN_ASSIGN_OR_RETURN_IMPL_(tmp, decl, expr) \
  auto tmp = (expr);                                    \
  if (!tmp.ok()) return tmp.takeError();                \
  decl = std::move(tmp).value()
