// The open table constructor of a pending table Value: later keyed and list
// stores into the table become its entries while the Value is pending, and
// render writes the constructor text once the Value is used.
//
// A builder belongs to exactly one pending Value. Copies of that Value (the
// structuring code saves and restores pending values around trial
// translations) share it read-only; Value::tableForUpdate clones it before the
// owner changes it, so a saved copy never sees later entries. Value's two
// table operations (finish, tableForUpdate) are defined here, beside the
// builder they render and clone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "decompiler/expr/value.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

// What kind of constant a key of a table constructor is.
enum class TableKeyKind : std::uint8_t { string, number, boolean, import, table, closure, nil, vector };

struct TableKey {
  TableKeyKind kind = TableKeyKind::nil;
  std::string str;
  double num = 0;
  bool b = false;
  bool operator==(const TableKey& o) const {
    // Bitwise-equal numbers: 0 and -0 are different keys in a template.
    return kind == o.kind && str == o.str && (num == o.num || (num != num && o.num != o.num)) && b == o.b;
  }
};

// Consistent with TableKey's equality: 0 and -0 hash alike, and every NaN.
struct TableKeyHash {
  std::size_t operator()(const TableKey& k) const noexcept;
};

struct TableEntry {
  // The key text of a keyed entry ("name" or "[key]"); none for a list entry.
  std::optional<std::string> label;
  Value value;
  int line = 0;
};

struct TableBuilder {
  std::vector<TableEntry> entries;
  int template_ = 0;
  int cursor = 0;
  // Keys the constructor already holds; hashed, since a large constructor
  // checks every store against all of them.
  std::unordered_set<TableKey, TableKeyHash> keys;
  int nextIndex = 1;
  bool closed = false;
  bool emptyHint = false;
  bool hasLineInfo = false;
  // Entries laid out on their source lines, each after its exact-line tag.
  text::ExactLineTags tags;
  int openLine = 0;
  int nextLine = 0;

  bool hasKey(const TableKey& k) const;
  void addKey(TableKey k);
  // Entry index a keyed store fills, or -1 when it may not enter.
  int slot(std::string_view label, const TableKey& key) const;
  // Stores the entry at index (an index from slot, or the entry count).
  void putAt(int index, TableEntry entry);
  std::string render() const;
};

std::shared_ptr<TableBuilder> newTableBuilder();

}  // namespace mordwyn::decompiler::expr
