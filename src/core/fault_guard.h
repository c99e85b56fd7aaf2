// Turns an internal fault (any exception, also one handed over from a
// worker thread) into a message instead of letting it reach the host.
#pragma once

#include <exception>
#include <string>

namespace mordwyn::core {

// "internal error: " followed by the fault's own description.
std::string internalErrorMessage(const std::exception_ptr& fault);

// Runs `work`; on a fault returns `onFault(message)` instead.
template <class Work, class OnFault>
auto guarded(Work&& work, OnFault&& onFault) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    return onFault(internalErrorMessage(std::current_exception()));
  }
}

}  // namespace mordwyn::core
