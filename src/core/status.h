// The status codes of the C interface.
#pragma once

namespace mordwyn::core {

enum StatusCode : int {
  StatusOK = 0,                // the outputs are set
  StatusBadInput = 1,          // a required pointer is null, the input is empty or out of range, a path is empty
  StatusReconstructFailed = 2,  // the rebuild failed; the message is its error's
  StatusInternalError = 3,     // an internal fault, statistics that cannot be written, or no memory for output
};

}  // namespace mordwyn::core
