// The positions a position table keeps outside its dense range (before the
// first position or past the last), in ascending order, for walks in order.
#pragma once

#include <algorithm>
#include <vector>

namespace mordwyn::decompiler::flow {

template <class Map>
std::vector<int> sortedPositions(const Map& sparse) {
  std::vector<int> out;
  out.reserve(sparse.size());
  for (const auto& kv : sparse) out.push_back(kv.first);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace mordwyn::decompiler::flow
