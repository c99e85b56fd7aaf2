// The bytecode reader over arbitrary bytes: a parse either fails with a
// decompile error or gives records whose indexes and sizes hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "decompiler/bytecode/parse_bytecode.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mordwyn::decompiler;
  auto result = ParseBytecode(std::span<const std::uint8_t>(data, size));
  if (!result.ok()) {
    require(result.error().kind == mordwyn::ErrorKind::Decompile && !result.error().message.empty());
    return 0;
  }
  const Bytecode& bc = *result;
  require(bc.Version >= 6 && bc.Version <= 14 && bc.TypeVersion >= 1 && bc.TypeVersion <= 3);
  require(bc.Main >= 0 && static_cast<std::size_t>(bc.Main) < bc.Protos.size());
  const std::string& storage = *bc.Storage;
  const auto inStorage = [&](std::string_view v) {
    return v.empty() || (v.data() >= storage.data() && v.data() + v.size() <= storage.data() + storage.size());
  };
  for (const Proto& p : bc.Protos) {
    require(p.Parameters <= p.StackSize && p.StackSize <= 255 && p.Upvalues <= 200);
    require(p.LineInfo.empty() || p.LineInfo.size() == p.Code.size());
    require(p.ParamTypes.empty() || p.ParamTypes.size() == static_cast<std::size_t>(p.Parameters));
    require(inStorage(p.TypeInfo));
    for (const std::int64_t child : p.Children)
      require(child >= 0 && static_cast<std::size_t>(child) < bc.Protos.size());
    for (const LocVar& l : p.LocVars) require(l.Reg >= 0 && l.Reg <= 255);
    for (const Constant& k : p.Constants)
      if (const auto* s = std::get_if<StringConstant>(&k)) require(inStorage(s->Value));
  }
  return 0;
}
