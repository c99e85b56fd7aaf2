// The library version: the decompiler writes it into the header comment of
// every source it produces, and the C interface hands it to hosts.
#pragma once

namespace mordwyn::decompiler {

inline constexpr char Version[] = "0.3.10";

}  // namespace mordwyn::decompiler
