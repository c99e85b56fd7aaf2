#include "decompiler/expr/value.h"

#include <algorithm>

#include "common/error.h"
#include "decompiler/bytecode/identifier.h"

namespace mordwyn::decompiler {

Value::~Value() {
  if (!cold_ || (!cold_->Negated && !cold_->Choice)) return;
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
    if (c.use_count() != 1) continue;
    if (c->Negated && c->Negated.use_count() == 1) detach(*c->Negated);
    if (c->Choice && c->Choice.use_count() == 1) {
      detach(c->Choice->Cond);
      detach(c->Choice->Then);
      detach(c->Choice->Else);
    }
  }
}

const ValueCold& Value::emptyCold() {
  static const ValueCold empty;
  return empty;
}

ValueCold& Value::coldForUpdate() {
  if (!cold_)
    cold_ = std::make_shared<ValueCold>();
  else if (cold_.use_count() != 1)
    cold_ = std::make_shared<ValueCold>(*cold_);
  return *cold_;
}

void Value::setCompound(BinaryOp op, SharedText left, SharedText right) {
  ValueCold& c = coldForUpdate();
  c.CompoundOp = op;
  c.CompoundLeft = std::move(left);
  c.CompoundRight = std::move(right);
}

void Value::setDebugName(SharedText name) { coldForUpdate().DebugName = std::move(name); }

void Value::setNegated(Value operand) { coldForUpdate().Negated = std::make_shared<Value>(std::move(operand)); }

void Value::setChoice(choiceParts parts) { coldForUpdate().Choice = std::make_shared<choiceParts>(std::move(parts)); }

void Value::setFirstRegs(const regMask& regs) {
  coldForUpdate().FirstRegs = regs;
}

void Value::setTable(std::shared_ptr<TableBuilder> table) { coldForUpdate().Table = std::move(table); }

void Value::clearTable() {
  if (hasTable()) coldForUpdate().Table.reset();
}

std::string Value::wrap(int threshold) const {
  if (Prec >= threshold) return Text.str();
  std::string r;
  r.reserve(Text.size() + 2);
  r += '(';
  r += Text.view();
  r += ')';
  return r;
}

std::string Value::single() const {
  if (Expands && !Multi) return "(" + Text + ")";
  return Text.str();
}

void Value::stampLine(int line) {
  if (line <= 0) return;
  if (StartLine == 0 || StartLine > line) StartLine = line;
  if (EndLine < line) EndLine = line;
}

operand makeOperand(int reg, int pc) {
  operand o;
  o.reg = reg;
  o.pc = pc;
  return o;
}

Value newValue(std::string text, int prec) {
  Value v;
  v.Text = std::move(text);
  v.Prec = prec;
  return v;
}

namespace {

template <class Range>
EffectsAndRegs mergeRange(const Range& values, const EffectList& extra) {
  EffectsAndRegs r;
  for (const auto& item : values) {
    const Value& v = *item;
    r.effects.append(v.Effects);
    r.regs |= v.Regs;
  }
  r.effects.append(extra);
  return r;
}

template <class Range>
LineSpan linesOfRange(const Range& values) {
  LineSpan s;
  for (const auto& item : values) {
    const Value* v = &*item;
    if (v == nullptr) continue;
    if (v->StartLine > 0 && (s.start == 0 || v->StartLine < s.start)) s.start = v->StartLine;
    s.end = std::max(s.end, v->EndLine);
  }
  if (s.start > 0 && s.end < s.start) s.end = s.start;
  return s;
}

template <class Range>
EffectsAndRegs spreadRange(const Range& values) {
  EffectsAndRegs r;
  std::vector<int> all;
  for (const auto& item : values) {
    const Value& v = *item;
    all.insert(all.end(), v.Effects.begin(), v.Effects.end());
    r.regs |= v.Regs;
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  r.effects = EffectList(all);
  return r;
}

// Adapts a span of Values to the pointer-like items the helpers above read.
struct ValueRefs {
  std::span<const Value> values;
  struct iterator {
    const Value* p;
    const Value* operator*() const { return p; }
    iterator& operator++() {
      ++p;
      return *this;
    }
    bool operator!=(const iterator& o) const { return p != o.p; }
  };
  iterator begin() const { return {values.data()}; }
  iterator end() const { return {values.data() + values.size()}; }
};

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

bool isCompoundTarget(const Value* value) {
  if (value == nullptr || value->Prec < kPrecName) return false;
  std::string_view t = value->Text.view();
  if (isIdentString(t)) return true;
  std::size_t dot = t.find('.');
  if (dot == std::string_view::npos || dot == 0 || t.find('.', dot + 1) != std::string_view::npos) return false;
  return isIdentString(t.substr(0, dot)) && isIdentString(t.substr(dot + 1));
}

}  // namespace mordwyn::decompiler
