// The names of one emission attempt of one function: the source names its
// local-variable records give registers and parameters, the generated forms
// of the others, the names in use and the names no local may take.
//
// It is the names service the statement block, translation and structuring
// reach the function's names through. Made and filled once per attempt, on
// the attempt's thread.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/expr/name_service.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/function/register_records.h"
#include "decompiler/function/upvalue_binding.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::function {

class FunctionNames final : public expr::NameService {
 public:
  // The names of `fn`, whose frame is complete; nothing is named yet.
  explicit FunctionNames(const expr::FunctionContext& fn);

  // The creation step: the reserved words, the emitter's globals, the
  // bindings' names and the `globals` the function and its closures use
  // become names no local may take; then, in normal mode, registers and
  // parameters take the names of their local-variable records where the
  // records agree and cover every definition.
  void initDebugNames(const std::vector<UpvalueBinding>& bindings, const std::set<std::string>& globals);

  // Parameter j was named from the local-variable records.
  bool paramHasDebug(int j) const { return paramHasDebug_.has(j); }
  // The names no allocated name may take, as one set.
  text::TextSet forbidden() const;
  // The name was handed out (by allocDebugName or freshDeadRegName).
  bool isUsed(std::string_view name) const { return usedNames_.contains(name); }
  // The source names of registers, by register.
  const std::unordered_map<int, std::string>& sourceNames() const { return regNames_; }

  // NameService.
  Result<std::string> registerName(int r) const override;
  Result<expr::SharedText> registerText(int r) const override;
  std::string parameterName(int j) const override;
  std::string locVarNameAt(int r, int pc) const override;
  std::string locVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const override;
  bool hasLocVarNameAt(int r, int pc) const override;
  bool hasLocVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const override;
  std::string allocDebugName(std::string_view name) override;
  std::string freshDeadRegName() override;
  bool nameLoopVariable(int r, int pc) override;
  void forgetLoopVariable(int r) override;

 private:
  bool isForbidden(const std::string& name) const;
  // registerName's text of a register in the frame, built afresh.
  std::string makeRegisterName(int r) const;
  // Drops the kept text of r (its source name changed).
  void forgetText(int r);
  // The names of locVarNameAt and locVarNameAtDef, null for none (or "").
  const std::string* nameAt(int r, int pc) const;
  const std::string* nameAtDef(int r, int last, int origin, std::span<const int> effects) const;

  const expr::FunctionContext& fn_;
  // The records that can name each register of the frame (a usable name,
  // not "_"), in record order.
  std::vector<RegisterRecords> namingRecords_;
  std::unordered_map<int, std::string> regNames_;
  // registerName's texts by register, made on first read (every operand
  // reads one) and dropped whenever regNames_ changes for the register.
  mutable std::vector<expr::SharedText> regTexts_;
  flow::RegMask paramHasDebug_;
  text::TextSet usedNames_;
  // Per source name given a suffix: the first suffix not yet tried.
  std::unordered_map<std::string, long long, text::TextHash, std::equal_to<>> nextSuffix_;
  // The forbidden names: the fixed reserved words, the bindings' names (in
  // binding order too) and the emitter's cached globals, which outlive every
  // function. A function asks about few names, so they are never merged.
  text::TextSet bindingNames_;
  std::vector<std::string> bindingOrder_;
  const std::set<std::string>* globals_ = nullptr;
  int deadRegSeq_ = 0;
};

}  // namespace mordwyn::decompiler::function
