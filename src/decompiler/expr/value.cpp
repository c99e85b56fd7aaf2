/*
 * Gives Values a rarely filled cold part that copies share and that is cloned before a change, and
 * combines the effects, registers and source lines of several Values. The setters reach the cold
 * part through coldForUpdate, so a write to one Value never shows in another that shares it. The
 * merge and spread functions take either a list of pointers or a span, and both forms run through
 * the same range templates.
 */
#include "decompiler/expr/value.h"

#include <algorithm>

#include "common/error.h"
#include "decompiler/bytecode/identifier.h"

namespace mordwyn::decompiler::expr {

void Value::releaseChains() {
  // Each cold part this Value alone holds gives up the cold parts of the
  // operand and choice Values it alone holds before it is released, so
  // releasing a chain never recurses. Referenced Values are created
  // non-const and only viewed as const, so taking them apart is sound.
  std::vector<std::shared_ptr<ValueCold>> work;
  work.push_back(std::move(cold_));
  auto detach = [&work](const Value& v) {
    auto& owned = const_cast<Value&>(v);
    if (owned.cold_) work.push_back(std::move(owned.cold_));
  };
  while (!work.empty()) {
    std::shared_ptr<ValueCold> c = std::move(work.back());
    work.pop_back();
    // The moved-out pointer is itself one reference, so a count of 1 means no one else holds this
    // part. A null pointer counts 0 and is skipped too. A part queued twice counts 2 on the first
    // pop and is taken apart on the second.
    if (c.use_count() != 1) continue;
    if (c->negated && c->negated.use_count() == 1) detach(*c->negated);
    if (c->choice && c->choice.use_count() == 1) {
      detach(c->choice->cond);
      detach(c->choice->then);
      detach(c->choice->otherwise);
    }
  }
}

const ValueCold& Value::emptyCold() {
  static const ValueCold empty;
  return empty;
}

// The clone is shallow: its negated operand, choice and table pointers still refer to the same
// objects as before, so those need their own check before being changed in place.
ValueCold& Value::coldForUpdate() {
  if (!cold_)
    cold_ = std::make_shared<ValueCold>();
  else if (cold_.use_count() != 1)
    cold_ = std::make_shared<ValueCold>(*cold_);
  return *cold_;
}

void Value::setCompound(BinaryOp op, SharedText left, SharedText right) {
  ValueCold& c = coldForUpdate();
  c.compoundOp = op;
  c.compoundLeft = std::move(left);
  c.compoundRight = std::move(right);
}

void Value::setDebugName(SharedText name) { coldForUpdate().debugName = std::move(name); }

// If operand is a copy of this Value, it still holds the old cold part, so coldForUpdate clones
// and the part never comes to own itself.
void Value::setNegated(Value operand) { coldForUpdate().negated = std::make_shared<Value>(std::move(operand)); }

void Value::setChoice(ChoiceParts parts) { coldForUpdate().choice = std::make_shared<ChoiceParts>(std::move(parts)); }

void Value::setFirstRegs(const flow::RegMask& regs) {
  coldForUpdate().firstRegs = regs;
}

void Value::setTable(std::shared_ptr<TableBuilder> table) { coldForUpdate().table = std::move(table); }

void Value::clearTable() {
  // Without the test, clearing a Value that has no table would allocate or clone a cold part for
  // nothing.
  if (hasTable()) coldForUpdate().table.reset();
}

// Parenthesizes text that binds looser than threshold: "a + b" with prec 4 becomes "(a + b)" for
// threshold 5 and stays bare for 4.
std::string Value::wrap(int threshold) const {
  if (prec >= threshold) return text.str();
  std::string r;
  r.reserve(text.size() + 2);
  r += '(';
  r += text.view();
  r += ')';
  return r;
}

std::string Value::single() const {
  if (expands && !multi) return "(" + text + ")";
  return text.str();
}

void Value::stampLine(int line) {
  if (line <= 0) return;
  if (startLine == 0 || startLine > line) startLine = line;
  if (endLine < line) endLine = line;
}

Operand makeOperand(int reg, int pc) {
  Operand o;
  o.reg = reg;
  o.pc = pc;
  return o;
}

Value newValue(std::string text, int prec) {
  Value v;
  v.text = std::move(text);
  v.prec = prec;
  return v;
}

namespace {

template <class Range>
EffectsAndRegs mergeRange(const Range& values, const EffectList& extra) {
  EffectsAndRegs r;
  for (const auto& item : values) {
    const Value& v = *item;
    r.effects.append(v.effects);
    r.regs |= v.regs;
  }
  // Effects keep operand order, with the extra ones last.
  r.effects.append(extra);
  return r;
}

template <class Range>
LineSpan linesOfRange(const Range& values) {
  LineSpan s;
  for (const auto& item : values) {
    const Value* v = &*item;
    if (v == nullptr) continue;
    if (v->startLine > 0 && (s.start == 0 || v->startLine < s.start)) s.start = v->startLine;
    s.end = std::max(s.end, v->endLine);
  }
  // A Value may have a start line but no end: start 7 with end 0 becomes 7 to 7.
  if (s.start > 0 && s.end < s.start) s.end = s.start;
  return s;
}

template <class Range>
EffectsAndRegs spreadRange(const Range& values) {
  EffectsAndRegs r;
  std::vector<int> all;
  for (const auto& item : values) {
    const Value& v = *item;
    all.insert(all.end(), v.effects.begin(), v.effects.end());
    r.regs |= v.regs;
  }
  // unique drops only adjacent repeats, so the sort must come first: effects 5, 2 and 2, 9 become
  // 2, 5, 9.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  r.effects = EffectList(all);
  return r;
}

// Adapts a span of Values to the pointer-like items the helpers above read.
struct ValueRefs {
  std::span<const Value> values;
  struct Iterator {
    const Value* p;
    const Value* operator*() const { return p; }
    Iterator& operator++() {
      ++p;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return p != o.p; }
  };
  Iterator begin() const { return {values.data()}; }
  Iterator end() const { return {values.data() + values.size()}; }
};

// mergeRange and spreadRange dereference every item, so their pointer-list callers must stop a
// null here first.
void requirePresent(std::initializer_list<const Value*> values, const char* what) {
  for (const Value* v : values)
    if (v == nullptr) throw InternalFault(std::string(what) + ": absent value");
}

}  // namespace

EffectsAndRegs mergeValues(std::initializer_list<const Value*> values, const EffectList& extra) {
  requirePresent(values, "mergeValues");
  return mergeRange(values, extra);
}
EffectsAndRegs mergeValues(std::span<const Value> values, const EffectList& extra) {
  return mergeRange(ValueRefs{values}, extra);
}

LineSpan mergeValueLines(std::initializer_list<const Value*> values) { return linesOfRange(values); }
LineSpan mergeValueLines(std::span<const Value> values) { return linesOfRange(ValueRefs{values}); }

EffectsAndRegs spreadValues(std::initializer_list<const Value*> values) {
  requirePresent(values, "spreadValues");
  return spreadRange(values);
}
EffectsAndRegs spreadValues(std::span<const Value> values) { return spreadRange(ValueRefs{values}); }

// Accepts a bare identifier or one identifier, a dot and another: "a" and "a.b" pass, "a.b.c" and
// ".b" do not. Text of the right shape still fails when its prec is below kPrecName.
bool isCompoundTarget(const Value* value) {
  if (value == nullptr || value->prec < kPrecName) return false;
  std::string_view t = value->text.view();
  if (bytecode::isIdentString(t)) return true;
  std::size_t dot = t.find('.');
  if (dot == std::string_view::npos || dot == 0 || t.find('.', dot + 1) != std::string_view::npos) return false;
  return bytecode::isIdentString(t.substr(0, dot)) && bytecode::isIdentString(t.substr(dot + 1));
}

}  // namespace mordwyn::decompiler::expr
