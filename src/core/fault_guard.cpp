/*
 * Rethrows a captured exception to learn its type, since an exception_ptr cannot be inspected
 * directly; the pointer must not be null.
 */
#include "core/fault_guard.h"

#include <typeinfo>

namespace mordwyn::core {

std::string internalErrorMessage(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return std::string("internal error: ") + e.what();
  } catch (...) {
    return "internal error: unknown fault";
  }
}

}  // namespace mordwyn::core
