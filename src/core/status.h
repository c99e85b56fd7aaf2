// The status codes of the C interface.
#pragma once

#include "mordwyn/mordwyn.h"

namespace mordwyn::core {

enum StatusCode : int {
  StatusOK = 0,                // the outputs are set
  StatusBadInput = 1,          // a required pointer is null, the input is empty or out of range, a path is empty
  StatusReconstructFailed = 2,  // the rebuild failed; the message is its error's
  StatusInternalError = 3,     // an internal fault, statistics that cannot be written, or no memory for output
};

// Hosts see these values through the public header's names.
static_assert(int{StatusOK} == int{MORDWYN_STATUS_OK} && int{StatusBadInput} == int{MORDWYN_STATUS_BAD_INPUT} &&
                  int{StatusReconstructFailed} == int{MORDWYN_STATUS_RECONSTRUCT_FAILED} &&
                  int{StatusInternalError} == int{MORDWYN_STATUS_INTERNAL_ERROR},
              "the core's status codes must equal the public header's");

}  // namespace mordwyn::core
