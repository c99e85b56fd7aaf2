#include "decompiler/emit/table_standin.h"

namespace mordwyn::decompiler {

Status newTable(Function&, block&, const Instruction& ins) {
  // The temporary std::string gives %s a terminated text and lives until format returns.
  return Error::decompile(format("Table constructors are not supported yet (%s at word %d)",
                                 std::string(ins.Name).c_str(), ins.PC));
}

Status store(Function&, block&, const Instruction& ins) {
  return Error::decompile(
      format("Table stores are not supported yet (%s at word %d)", std::string(ins.Name).c_str(), ins.PC));
}

Status setlist(Function&, block&, const Instruction& ins) {
  return Error::decompile(format("List stores are not supported yet (SETLIST at word %d)", ins.PC));
}

}  // namespace mordwyn::decompiler
