// The bytecode reader over arbitrary bytes: a parse either fails with a
// decompile error or gives records whose indexes and sizes hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "decompiler/bytecode/parse_bytecode.h"

namespace {

// Calls abort directly, so the checks also hold in builds where NDEBUG turns assert off, and the
// fuzzer sees a failure as a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mordwyn::decompiler;
  auto result = bytecode::parseBytecode(std::span<const std::uint8_t>(data, size));
  if (!result.ok()) {
    require(result.error().kind == mordwyn::ErrorKind::Decompile && !result.error().message.empty());
    return 0;
  }
  const bytecode::Bytecode& bc = *result;
  require(bc.version >= 6 && bc.version <= 14 && bc.typeVersion >= 1 && bc.typeVersion <= 3);
  require(bc.main >= 0 && static_cast<std::size_t>(bc.main) < bc.protos.size());
  const std::string& storage = *bc.storage;
  // A view must lie wholly inside the storage string. An empty one passes first, since its pointer
  // may be null or point elsewhere.
  const auto inStorage = [&](std::string_view v) {
    return v.empty() || (v.data() >= storage.data() && v.data() + v.size() <= storage.data() + storage.size());
  };
  for (const bytecode::Proto& p : bc.protos) {
    require(p.parameters <= p.stackSize && p.stackSize <= 255 && p.upvalues <= 200);
    // Line info is all or nothing: absent, or one entry for each code word.
    require(p.lineInfo.empty() || p.lineInfo.size() == p.code.size());
    require(p.paramTypes.empty() || p.paramTypes.size() == static_cast<std::size_t>(p.parameters));
    require(inStorage(p.typeInfo));
    // Children are signed indexes into protos, so the sign is tested before the cast to an
    // unsigned type.
    for (const std::int64_t child : p.children)
      require(child >= 0 && static_cast<std::size_t>(child) < bc.protos.size());
    for (const bytecode::LocVar& l : p.locVars) require(l.reg >= 0 && l.reg <= 255);
    for (const bytecode::Constant& k : p.constants)
      if (const auto* s = std::get_if<bytecode::StringConstant>(&k)) require(inStorage(s->value));
  }
  return 0;
}
