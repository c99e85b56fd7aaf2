// How many processors the process may run on at once.
#pragma once

namespace mordwyn {

// The processors the calling thread may run on: its affinity mask where the
// system keeps one, else the machine's logical processor count; at least 1.
// Workers beyond that number only take turns on the same processors, and
// starting them costs more time and memory than they save.
unsigned usableProcessors();

}  // namespace mordwyn
