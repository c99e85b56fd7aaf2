#include "decompiler/inference/return_type.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/inference/return_type_state.h"
#include "decompiler/inference/return_type_transfer.h"

namespace mordwyn::decompiler::inference {
namespace {

constexpr int maxFrame = 256;
// Worklist steps allowed per instruction position; loops settle well within
// this, and a walk that does not is read as it stands.
constexpr std::size_t stepsPerPosition = 12;


bool holdsRecords(const std::optional<RegisterRecords>& table) { return table.has_value() && !table->empty(); }

// Only the records on which every path into the position agrees survive; a
// path without records leaves none.
void mergeRecords(std::optional<RegisterRecords>& stored, const std::optional<RegisterRecords>& incoming) {
  if (!holdsRecords(incoming)) {
    stored.reset();
    return;
  }
  if (!stored.has_value()) {
    stored = incoming;
    return;
  }
  stored->keepAgreeing(*incoming);
}

class ReturnTypeWalk {
 public:
  ReturnTypeWalk(const flow::Facts& f, const bytecode::Proto& proto, const types::ExternalTypeDetector* detector)
      : f_(f),
        proto_(proto),
        declared_(proto, types_),
        context_{f, proto, detector, types_, texts_, declared_},
        entries_(static_cast<std::size_t>(f.pcOrder.back()) + 1),
        queued_(entries_.size(), 0) {}

  void run() {
    seed();
    std::size_t budget = stepsPerPosition * f_.pcOrder.size();
    while (!worklist_.empty() && budget > 0) {
      --budget;
      const int pc = worklist_.front();
      worklist_.pop_front();
      queued_[static_cast<std::size_t>(pc)] = 0;
      step(pc);
    }
  }

  types::InferredType readReturns() {
    types::InferredType result;  // none
    for (int pc : f_.pcOrder) {
      const bytecode::Instruction* ins = f_.instructions.get(pc);
      if (ins == nullptr || !ins->is(bytecode::op::RETURN) || ins->b != 2) continue;
      const ReturnTypeState* entry = entryAt(pc);
      if (entry == nullptr || ins->a >= proto_.stackSize) return types::kindType(types::TypeKind::Any);
      result = result.join(types_.at(entry->types[static_cast<std::size_t>(ins->a)]));
      if (result.kind == types::TypeKind::Any) return types::kindType(types::TypeKind::Any);
    }
    return result.kind == types::TypeKind::None ? types::kindType(types::TypeKind::Any) : result;
  }

 private:
  const ReturnTypeState* entryAt(int pc) const {
    if (pc < 0 || static_cast<std::size_t>(pc) >= entries_.size()) return nullptr;
    const auto& entry = entries_[static_cast<std::size_t>(pc)];
    return entry.has_value() ? &*entry : nullptr;
  }

  void seed() {
    ReturnTypeState initial;
    initial.types.assign(static_cast<std::size_t>(proto_.stackSize), TypeInterner::anyId);
    const std::vector<std::string>& texts = !f_.paramTypes.empty() ? f_.paramTypes : proto_.paramTypes;
    for (int i = 0; i < proto_.parameters && i < proto_.stackSize; ++i)
      if (static_cast<std::size_t>(i) < texts.size() && !texts[static_cast<std::size_t>(i)].empty())
        initial.types[static_cast<std::size_t>(i)] = types_.intern(types::parseAnnotationType(texts[static_cast<std::size_t>(i)]));
    const int first = f_.pcOrder.front();
    if (first < 0) return;
    entries_[static_cast<std::size_t>(first)] = std::move(initial);
    enqueue(first);
  }

  void enqueue(int pc) {
    if (queued_[static_cast<std::size_t>(pc)] != 0) return;
    queued_[static_cast<std::size_t>(pc)] = 1;
    worklist_.push_back(pc);
  }

  void step(int pc) {
    const bytecode::Instruction* ins = f_.instructions.get(pc);
    const ReturnTypeState* entry = entryAt(pc);
    if (ins == nullptr || entry == nullptr) return;
    ReturnTypeState working;
    working.types = entry->types;
    if (holdsRecords(entry->importPaths)) working.importPaths = entry->importPaths;
    if (holdsRecords(entry->methodNames)) working.methodNames = entry->methodNames;
    if (holdsRecords(entry->strings)) working.strings = entry->strings;
    applyReturnTypeTransfer(*ins, working, entry->strings.has_value(), context_);

    for (int next : f_.successors.get(pc)) {
      if (next < 0 || static_cast<std::size_t>(next) >= entries_.size() || f_.instructions.get(next) == nullptr)
        continue;
      if (merge(entries_[static_cast<std::size_t>(next)], working)) enqueue(next);
    }
  }

  // Whether the successor's register types changed; record changes alone
  // never send a position round again.
  bool merge(std::optional<ReturnTypeState>& stored, const ReturnTypeState& working) {
    bool changed = false;
    if (!stored.has_value()) {
      stored.emplace();
      stored->types = working.types;
      changed = true;
    } else {
      for (std::size_t r = 0; r < stored->types.size(); ++r) {
        const TypeId joined = types_.join(stored->types[r], working.types[r]);
        if (joined != stored->types[r]) {
          stored->types[r] = joined;
          changed = true;
        }
      }
    }
    mergeRecords(stored->importPaths, working.importPaths);
    mergeRecords(stored->methodNames, working.methodNames);
    mergeRecords(stored->strings, working.strings);
    return changed;
  }

  const flow::Facts& f_;
  const bytecode::Proto& proto_;
  TypeInterner types_;
  TextInterner texts_;
  DeclaredLocalTypes declared_;
  ReturnTypeContext context_;
  std::vector<std::optional<ReturnTypeState>> entries_;
  std::vector<char> queued_;
  std::deque<int> worklist_;
};

}  // namespace

types::InferredType inferProtoReturnType(const flow::Facts& f, const flow::ProtoSummary& summary, const bytecode::Proto& proto,
                                  const types::ExternalTypeDetector* detector) {
  if (!summary.isExactSingleReturn() || f.pcOrder.empty() || proto.stackSize <= 0 || proto.stackSize > maxFrame)
    return types::kindType(types::TypeKind::Any);
  if (f.pcOrder.front() < 0 || f.pcOrder.back() < f.pcOrder.front()) return types::kindType(types::TypeKind::Any);
  ReturnTypeWalk walk(f, proto, detector);
  walk.run();
  return walk.readReturns();
}

}  // namespace mordwyn::decompiler::inference
