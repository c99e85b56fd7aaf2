#include "decompiler/expr/table_builder.h"

#include <algorithm>
#include <string_view>

#include "common/error.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

namespace {

// Entries longer than this, or more of them than this, go on their own lines.
constexpr std::size_t kMaxOneLineBytes = 100;
constexpr std::size_t kMaxOneLineEntries = 3;

}  // namespace

std::size_t TableKeyHash::operator()(const TableKey& k) const noexcept {
  std::size_t h = static_cast<std::size_t>(k.kind);
  auto mix = [&](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(k.str));
  // Equal numbers (0 and -0 among them) and all NaNs must meet in one bucket.
  const double n = k.num != k.num ? 0.0 : (k.num == 0 ? 0.0 : k.num);
  mix(k.num != k.num ? 1 : std::hash<double>{}(n));
  mix(k.b ? 1 : 0);
  return h;
}

bool TableBuilder::hasKey(const TableKey& k) const { return keys.contains(k); }

void TableBuilder::addKey(TableKey k) { keys.insert(std::move(k)); }

int TableBuilder::slot(std::string_view label, const TableKey& key) const {
  if (closed) return -1;
  const int end = std::min<int>(template_, static_cast<int>(entries.size()));
  for (int i = std::max(cursor, 0); i < end; ++i) {
    const TableEntry& e = entries[static_cast<std::size_t>(i)];
    if (e.label == label) return i;
  }
  if (hasKey(key)) return -1;
  return static_cast<int>(entries.size());
}

void TableBuilder::putAt(int index, TableEntry entry) {
  if (index < 0 || index >= static_cast<int>(entries.size())) {
    entries.push_back(std::move(entry));
    cursor = template_;
    return;
  }
  entries[static_cast<std::size_t>(index)] = std::move(entry);
  cursor = index + 1;
}

namespace {

// Entry i's text as the constructor writes it: "key = value", or the value
// (the last one in parentheses when it would expand to several results).
void appendEntryText(std::string& out, const std::vector<TableEntry>& entries, std::size_t i) {
  const TableEntry& e = entries[i];
  if (e.label) {
    out.append(*e.label).append(" = ").append(e.value.text.view());
  } else if (i + 1 == entries.size() && e.value.expands && !e.value.multi) {
    out.append("(").append(e.value.text.view()).append(")");
  } else {
    out.append(e.value.text.view());
  }
}

// Appends text with four spaces after each of its line feeds, a run of
// bytes at a time: entries of large constructors are long.
void appendIndented(std::string& out, std::string_view text) {
  for (;;) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      out.append(text);
      return;
    }
    out.append(text.substr(0, nl + 1)).append("    ");
    text.remove_prefix(nl + 1);
  }
}

// Entry i on a line of its own: indented, its following lines one step
// further, and a comma after it.
void appendEntryLine(std::string& out, const std::vector<TableEntry>& entries, std::size_t i) {
  const TableEntry& e = entries[i];
  out.append("    ");
  if (e.label) {
    appendIndented(out, *e.label);
    out.append(" = ");
    appendIndented(out, e.value.text.view());
  } else if (i + 1 == entries.size() && e.value.expands && !e.value.multi) {
    out.append("(");
    appendIndented(out, e.value.text.view());
    out.append(")");
  } else {
    appendIndented(out, e.value.text.view());
  }
  out.append(",\n");
}

}  // namespace

std::string TableBuilder::render() const {
  if (entries.empty()) return "{}";
  // The one-line form is built in one buffer; the entry texts are built
  // again only for the multi-line layouts.
  std::size_t size = 2;
  for (const TableEntry& e : entries) size += e.value.text.size() + (e.label ? e.label->size() + 3 : 0) + 4;
  std::string one;
  one.reserve(size);
  one += '{';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) one += ", ";
    appendEntryText(one, entries, i);
  }
  one += '}';

  bool multi = one.find('\n') != std::string::npos;
  if (!multi && hasLineInfo) {
    int c = openLine;
    for (const TableEntry& e : entries) {
      if (e.line <= 0) continue;
      if (c != 0 && c != e.line) {
        multi = true;
        break;
      }
      c = e.line;
    }
    if (!multi && openLine > 0 &&
        static_cast<long long>(nextLine) >= static_cast<long long>(openLine) + static_cast<long long>(entries.size()) + 2)
      multi = true;
  }

  // With exact-line tags a constructor whose entries share one line stays
  // on it; without them only a short one does.
  if (!multi && (tags.on() || (entries.size() <= kMaxOneLineEntries && one.size() <= kMaxOneLineBytes))) return one;

  // The lines go straight into the text: "{", each line and its line feed, "}".
  std::string r;
  r.reserve(one.size() + 8 * entries.size() + 4);
  r += "{\n";
  auto addLine = [&r](std::string_view text) {
    r.append(text);
    r += '\n';
  };
  if (tags.on()) {
    const std::size_t n = entries.size();
    std::vector<long long> L(n);
    for (std::size_t i = 0; i < n; ++i) L[i] = entries[i].line;
    for (std::size_t m = 0; m < n;) {
      if (L[m] >= 1) {
        ++m;
        continue;
      }
      std::size_t i = m;
      while (i < n && L[i] < 1) ++i;
      const long long before = m == 0 ? openLine : L[m - 1];
      const long long after = i < n ? L[i] : 0;
      const long long run = static_cast<long long>(i - m);
      if (run >= 2 && before > 0 && after > 0 && after - before >= 2 * run)
        for (std::size_t k = 0; k < i - m; ++k) L[m + k] = before + 2 * static_cast<long long>(k) + 1;
      m = i;
    }
    long long f = openLine >= 1 ? openLine + 1 : 0;
    for (std::size_t c = 0; c < n; ++c) {
      long long line = L[c];
      if (line < 1 && f > 0) {
        for (std::size_t j = c; j < n; ++j) {
          if (L[j] <= 0) continue;
          const long long s = L[j], d = static_cast<long long>(j - c);
          if (s < f + d) {
            line = s - d;
            if (openLine > 0 && openLine > line) line = openLine;
          }
          break;
        }
      }
      if (line > 0) {
        addLine("    " + tags.tag(line));
        if (f > 0 && line >= f) f = line + 1;
      } else if (f > 0) {
        ++f;
      }
      // A value that starts on a later line than its field (`k =` on one
      // line, the value on the next) goes on its own line.
      const TableEntry& e = entries[c];
      if (e.label && line > 0 && e.value.startLine > line) {
        addLine("    " + *e.label + " =");
        addLine("        " + tags.tag(e.value.startLine));
        addLine("        " + text::indentFollowingLines(text::indentFollowingLines(e.value.text.view())) + ",");
        if (f > 0 && e.value.startLine >= f) f = e.value.startLine + 1;
        continue;
      }
      appendEntryLine(r, entries, c);
    }
  } else {
    for (std::size_t c = 0; c < entries.size(); ++c) appendEntryLine(r, entries, c);
  }
  r += "}";
  return r;
}

std::shared_ptr<TableBuilder> newTableBuilder() { return std::make_shared<TableBuilder>(); }

Value Value::finish() const {
  if (!hasTable()) return *this;
  Value v = *this;
  v.text = table()->render();
  v.clearTable();
  return v;
}

void Value::finishInPlace() {
  if (!hasTable()) return;
  text = table()->render();
  clearTable();
}

SharedText Value::finishedText() const { return hasTable() ? SharedText(table()->render()) : text; }

TableBuilder& Value::tableForUpdate() {
  if (!hasTable()) throw InternalFault("tableForUpdate: the value holds no open constructor");
  ValueCold& c = coldForUpdate();
  if (c.table.use_count() != 1) c.table = std::make_shared<TableBuilder>(*c.table);
  return *c.table;
}

}  // namespace mordwyn::decompiler::expr
