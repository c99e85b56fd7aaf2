// Expression values and the operator operations that combine them.
//
// A Value is an expression under construction: its Luau text and what the
// statement builder needs to decide where that text may go (precedence, side
// effects in evaluation order, registers read, result count, source lines).
// The operations here never change the Values they are given; they return a
// new Value or one of their inputs. Only stampLine and the setters change a
// Value in place, and only on Values their maker has just created (or, for
// an open constructor, the one Value that owns it).
//
// Values are copied constantly (every pending register, every operand, every
// condition leaf), so a Value is a small hot part read on every decision
// (text, precedence, flags, effects, registers, positions) and one shared
// cold part holding the rarely present rest (compound-assignment parts,
// closure name, "not" operand, if-then-else parts, first-line registers,
// open constructor). A copy changes at most three reference counts: the
// text, a long effect list and the cold part. The cold part is copied only
// when a Value that shares it is given a cold field of its own.
#pragma once

#include <cstdint>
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
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

struct TableBuilder;
struct ChoiceParts;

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

// Binary operators, in the order of their precedence levels.
enum class BinaryOp : std::uint8_t {
  None,
  Or,
  And,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Concat,
  Add,
  Sub,
  Mul,
  Div,
  IDiv,
  Mod,
  Pow,
};

enum class UnaryOp : std::uint8_t { Not, Neg, Len };

// The Luau text of an operator ("" for BinaryOp::None).
std::string_view operatorText(BinaryOp op);
std::string_view operatorText(UnaryOp op);
// The operator a text names; nothing for any other text.
std::optional<BinaryOp> binaryOpFromText(std::string_view text);
std::optional<UnaryOp> unaryOpFromText(std::string_view text);

struct Value;

// The rarely present parts of a Value, shared between its copies.
struct ValueCold {
  BinaryOp compoundOp = BinaryOp::None;
  SharedText compoundLeft;
  SharedText compoundRight;
  SharedText debugName;
  // For a "not" built without extra effects: its operand.
  std::shared_ptr<const Value> negated;
  // For an if-then-else expression: its condition, then and else values.
  std::shared_ptr<const ChoiceParts> choice;
  // Open constructor that later stores may still fill. Copies of a Value
  // share it read-only; only the Value that owns it (the pending one) gets
  // it for update, and a shared builder is cloned first.
  std::shared_ptr<TableBuilder> table;
  // For a text over several lines: the registers its first line reads.
  std::optional<flow::RegMask> firstRegs;
};

struct Value {
  SharedText text;
  EffectList effects;
  flow::RegMask regs;
  int origin = -1;
  int lastPC = 0;
  int startLine = 0;
  int endLine = 0;
  int depth = 0;
  int calleeProto = -1;
  int width = 1;
  int prec = 0;
  bool expands = false;
  bool multi = false;
  bool call = false;
  bool canInline = true;
  bool native = false;
  bool closure = false;
  bool bareLocal = false;
  // The bare name of a local that a closure may assign: folded as an
  // operator's operand, it is read when the operator runs.
  bool exposedLocal = false;

  Value() = default;
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  // Chains of "not" operands and nested if-then-else parts are as long as
  // the input makes them; they are released without recursion.
  ~Value() {
    if (cold_ && (cold_->negated || cold_->choice)) releaseChains();
  }

  // No effects, no registers read, no open constructor.
  bool pure() const { return effects.empty() && regs.isZero() && !hasTable(); }

  // Text, in parentheses when prec is below threshold.
  std::string wrap(int threshold) const;
  // Text, in parentheses when it expands to several results but one is meant.
  std::string single() const;
  // Widens the line span to cover line (lines below 1 are ignored).
  void stampLine(int line);
  // The Value with its open constructor rendered into Text (defined with
  // the table builder).
  Value finish() const;
  // finish() on this Value itself, which then owns no open constructor.
  void finishInPlace();
  // The text of finish(), without copying the rest of the Value.
  SharedText finishedText() const;

  // Cold parts (empty when never set).
  const ValueCold& cold() const { return cold_ ? *cold_ : emptyCold(); }
  BinaryOp compoundOp() const { return cold().compoundOp; }
  std::string_view compoundOpText() const { return operatorText(compoundOp()); }
  const SharedText& compoundLeft() const { return cold().compoundLeft; }
  const SharedText& compoundRight() const { return cold().compoundRight; }
  const SharedText& debugName() const { return cold().debugName; }
  const Value* negated() const { return cold().negated.get(); }
  const ChoiceParts* choice() const { return cold().choice.get(); }
  bool hasTable() const { return cold_ && cold_->table; }
  const TableBuilder* table() const { return cold().table.get(); }
  const std::optional<flow::RegMask>& firstRegs() const { return cold().firstRegs; }

  void setCompound(BinaryOp op, SharedText left, SharedText right);
  void setDebugName(SharedText name);
  void setNegated(Value operand);
  void setChoice(ChoiceParts parts);
  void setFirstRegs(const flow::RegMask& regs);
  // Makes this Value the owner of an open constructor.
  void setTable(std::shared_ptr<TableBuilder> table);
  void clearTable();
  // The open constructor for the code that fills it. When a copy of this
  // Value still shares it, this Value gets a clone of its own first, so the
  // copies keep seeing what they saw. InternalFault when the Value holds no
  // open constructor. Defined with the table builder.
  TableBuilder& tableForUpdate();

 private:
  static const ValueCold& emptyCold();
  // Takes the cold part's chains apart without recursion (see ~Value).
  void releaseChains();
  // The cold part, unshared, created when missing.
  ValueCold& coldForUpdate();

  std::shared_ptr<ValueCold> cold_;
};

// The parts of an if-then-else expression.
struct ChoiceParts {
  Value cond;
  Value then;
  Value otherwise;
};

// A request for the current value of one register by the instruction that consumes it.
struct Operand {
  int reg = 0;
  int pc = 0;
  bool prefix = false;  // becomes the base of a call, field or index access
  bool pure = false;    // only an effect-free Value may be inlined
  bool multi = false;   // an open result list is wanted
  int width = 1;        // registers covered
  // The consumer is an operator or comparison: compiled again, it reads a
  // plain local operand itself when it runs, after the operands to its right.
  bool readAtConsumer = false;
};

Operand makeOperand(int reg, int pc);

// Level of a binary operator; 0 for None or a text that is not one.
int operatorPrecedence(BinaryOp op);
int operatorPrecedence(std::string_view op);

Value newValue(std::string text, int prec);

struct EffectsAndRegs {
  EffectList effects;
  flow::RegMask regs;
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

Value binaryExpr(BinaryOp op, const Value& left, const Value& right, const EffectList& extra);
Value unaryExpr(UnaryOp op, const Value& operand, const EffectList& extra);
// The same, with the operator given by its text (InternalFault for any other text).
Value binaryExpr(std::string_view op, const Value& left, const Value& right, const EffectList& extra);
Value unaryExpr(std::string_view op, const Value& operand, const EffectList& extra);
// The text with its first top-level " == " or " ~= " flipped; nothing when there is none.
std::optional<std::string> flipEquality(std::string_view text);
// parts in source order, at least one. Where the tags are on (exact mode) a
// part that starts on a later source line than the text before it begins a
// continuation line of its own, led by that line's exact line tag.
Value concatExpr(std::span<const Value> parts, const EffectList& extra, const text::ExactLineTags& tags = {});
// A name or a one-level field access "a.b" (value may be null).
bool isCompoundTarget(const Value* value);

// The registers read by the first text line of a Value.
inline const flow::RegMask& firstLineRegs(const Value& v) { return v.firstRegs() ? *v.firstRegs() : v.regs; }

}  // namespace mordwyn::decompiler::expr
