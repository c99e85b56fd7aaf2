#include "decompiler/expr/value.h"

#include <algorithm>
#include <atomic>

#include "common/error.h"
#include "decompiler/bytecode/identifier.h"

namespace mordwyn::decompiler {

namespace {

std::atomic<TableRenderer> tableRenderer{nullptr};

// Moves the referenced operand and choice parts of v onto the work lists.
void detachChain(Value& v, std::vector<std::shared_ptr<const Value>>& values,
                 std::vector<std::shared_ptr<const choiceParts>>& choices) {
  if (v.Negated) values.push_back(std::move(v.Negated));
  if (v.Choice) choices.push_back(std::move(v.Choice));
}

}  // namespace

Value::~Value() {
  if (!Negated && !Choice) return;
  // Each referenced Value this one alone holds is emptied of its own
  // references before it is released, so releasing it never recurses.
  // Referenced Values are created non-const (make_shared<Value>) and only
  // viewed as const, so taking their parts apart here is sound.
  std::vector<std::shared_ptr<const Value>> values;
  std::vector<std::shared_ptr<const choiceParts>> choices;
  detachChain(*this, values, choices);
  while (!values.empty() || !choices.empty()) {
    if (!values.empty()) {
      std::shared_ptr<const Value> p = std::move(values.back());
      values.pop_back();
      if (p.use_count() == 1) detachChain(const_cast<Value&>(*p), values, choices);
    } else {
      std::shared_ptr<const choiceParts> c = std::move(choices.back());
      choices.pop_back();
      if (c.use_count() == 1) {
        auto& parts = const_cast<choiceParts&>(*c);
        detachChain(parts.Cond, values, choices);
        detachChain(parts.Then, values, choices);
        detachChain(parts.Else, values, choices);
      }
    }
  }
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

TableRenderer setTableRenderer(TableRenderer renderer) {
  return tableRenderer.exchange(renderer, std::memory_order_acq_rel);
}

Value Value::finish() const {
  if (!Table) return *this;
  TableRenderer render = tableRenderer.load(std::memory_order_acquire);
  if (render == nullptr) throw InternalFault("table constructor renderer is not installed");
  Value v = *this;
  v.Text = render(*Table);
  v.Table.reset();
  return v;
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
