// Expression values and the operator operations that combine them.
//
// A Value is an expression under construction: its Luau text and what the
// statement builder needs to decide where that text may go (precedence, side
// effects in evaluation order, registers read, result count, source lines).
// The operations here never change the Values they are given; they return a
// new Value or one of their inputs. Only stampLine changes a Value in place,
// and only on Values their maker has just created.
//
// Values are copied constantly, so every large part is shared: texts are
// SharedText, effect lists keep short lists inline, and the operand of a
// "not", the parts of an if-then-else and an open table constructor are held
// by reference.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/expr/effect_list.h"
#include "decompiler/expr/shared_text.h"
#include "decompiler/flow/reg_mask.h"

namespace mordwyn::decompiler {

struct TableBuilder;
struct choiceParts;

// Precedence levels of the outermost construct of a Value's text.
enum : int {
  kPrecIfElse = 0,
  kPrecOr = 1,
  kPrecAnd = 2,
  kPrecCompare = 3,
  kPrecConcat = 4,
  kPrecAdd = 5,
  kPrecMul = 6,
  kPrecUnary = 7,
  kPrecPow = 8,
  kPrecAtom = 9,
  kPrecName = 10,
};

struct Value {
  SharedText Text;
  int Prec = 0;
  EffectList Effects;
  regMask Regs;
  bool Expands = false;
  bool Multi = false;
  bool Call = false;
  int Width = 1;
  // Open constructor that later stores may still fill; Text is "{}" while it is open.
  std::shared_ptr<TableBuilder> Table;
  bool Inline = true;
  int Origin = -1;
  int LastPC = 0;
  int StartLine = 0;
  int EndLine = 0;
  SharedText CompoundOp;
  SharedText CompoundLeft;
  SharedText CompoundRight;
  SharedText DebugName;
  bool Native = false;
  bool Closure = false;
  int CalleeProto = -1;
  // For a "not" built without extra effects: its operand.
  std::shared_ptr<const Value> Negated;
  // For an if-then-else expression: its condition, then and else values.
  std::shared_ptr<const choiceParts> Choice;
  int Depth = 0;
  bool BareLocal = false;
  bool hasFirstRegs = false;
  regMask firstRegs;

  Value() = default;
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  // Chains of "not" operands and nested if-then-else parts are as long as
  // the input makes them; they are released without recursion.
  ~Value();

  // No effects, no registers read, no open constructor.
  bool pure() const { return Effects.empty() && Regs.isZero() && !Table; }

  // Text, in parentheses when Prec is below threshold.
  std::string wrap(int threshold) const;
  // Text, in parentheses when it expands to several results but one is meant.
  std::string single() const;
  // Widens the line span to cover line (lines below 1 are ignored).
  void stampLine(int line);
  // The Value with its open constructor rendered into Text.
  Value finish() const;
};

// The parts of an if-then-else expression.
struct choiceParts {
  Value Cond;
  Value Then;
  Value Else;
};

// A request for the current value of one register by the instruction that consumes it.
struct operand {
  int reg = 0;
  int pc = 0;
  bool prefix = false;  // becomes the base of a call, field or index access
  bool pure = false;    // only an effect-free Value may be inlined
  bool multi = false;   // an open result list is wanted
  int width = 1;        // registers covered
};

operand makeOperand(int reg, int pc);

// The renderer of open table constructors. The table constructor code
// installs it once when the library loads; finish() of a Value with an open
// constructor throws InternalFault while none is installed.
using TableRenderer = std::string (*)(const TableBuilder&);
// Gives the renderer installed before.
TableRenderer setTableRenderer(TableRenderer renderer);

// Level of a binary operator text; 0 for a text that is not one.
int operatorPrecedence(std::string_view op);

Value newValue(std::string text, int prec);

struct EffectsAndRegs {
  EffectList effects;
  regMask regs;
};
struct LineSpan {
  int start = 0;
  int end = 0;
};

// Effects of the values in order, then the extra positions; union of registers.
EffectsAndRegs mergeValues(std::initializer_list<const Value*> values, const EffectList& extra);
EffectsAndRegs mergeValues(std::span<const Value> values, const EffectList& extra);
// Smallest start line above 0 and largest end line of the values present (null entries are absent).
LineSpan mergeValueLines(std::initializer_list<const Value*> values);
LineSpan mergeValueLines(std::span<const Value> values);
// Sorted distinct effect positions and union of registers.
EffectsAndRegs spreadValues(std::initializer_list<const Value*> values);
EffectsAndRegs spreadValues(std::span<const Value> values);

Value binaryExpr(std::string_view op, const Value& left, const Value& right, const EffectList& extra);
Value unaryExpr(std::string_view op, const Value& operand, const EffectList& extra);
// The text with its first top-level " == " or " ~= " flipped; nothing when there is none.
std::optional<std::string> flipEquality(std::string_view text);
// parts in source order, at least one.
Value concatExpr(std::span<const Value> parts, const EffectList& extra);
// A name or a one-level field access "a.b" (value may be null).
bool isCompoundTarget(const Value* value);

// The registers read by the first text line of a Value.
inline const regMask& firstLineRegs(const Value& v) { return v.hasFirstRegs ? v.firstRegs : v.Regs; }

}  // namespace mordwyn::decompiler
