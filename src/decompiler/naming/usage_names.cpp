/*
 * Turns the way a script's lines use one variable into a name candidate with a score and a reason.
 * For a local, UseSites walks a line once to see what touches the variable, readLocalLine adds
 * marks to a LocalUsageFacts, and localUsageCandidate weighs the marks against the declared value.
 * The facts come from one walk over the listed lines, or are read line by line and joined with
 * append. Parameters and loop variables take a shorter path, weighed against the type annotation.
 * Both paths skip a line unless the variable stands in it as a whole word.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/naming/usage_facts.h"
#include "decompiler/naming/usage_matchers.h"
#include "decompiler/naming/usage_name_rules.h"
#include "decompiler/text/rhs_names.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

constexpr std::array<std::string_view, 9> instanceMethods = {
    "IsA", "GetAttribute", "SetAttribute", "QueryDescendants", "FindFirstChild",
    "WaitForChild", "GetChildren", "GetDescendants", "Clone"};
constexpr std::array<std::string_view, 4> localNodeFields = {"TTL", "Index", "Item", "Callback"};
// IsDestroyable counts as node evidence for a parameter or loop variable only; localNodeFields
// leaves it out.
constexpr std::array<std::string_view, 5> paramNodeFields = {"TTL", "Index", "Item", "Callback",
                                                                     "IsDestroyable"};
constexpr std::array<std::string_view, 5> playerFields = {"Character", "CharacterAdded", "CharacterRemoving",
                                                                  "UserId", "DisplayName"};

// What stands around the places v occurs in a line (overlapping ones
// included), found in one walk for all of the line's tests.
struct UseSites {
  UseSites(std::string_view text, std::string_view v) {
    while (indent < text.size() && text[indent] == ' ') ++indent;
    // An empty v must stop here, since v.front() below needs at least one byte.
    if (v.empty()) return;
    // memchr finds the first byte and the rest is compared in place: a
    // search call per occurrence cost more than most lines' bytes.
    const std::size_t n = v.size();
    // Stepping on by one byte, not by v's length, is what finds overlapping occurrences: "aa" in
    // "aaa" is seen at 0 and at 1. The loop bound keeps the memchr length at one or more and the
    // in-place compare inside the text.
    for (std::size_t from = 0; from + n <= text.size();) {
      const void* hit = std::memchr(text.data() + from, v.front(), text.size() - n - from + 1);
      if (hit == nullptr) break;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      from = at + 1;
      if (std::char_traits<char>::compare(text.data() + at + 1, v.data() + 1, n - 1) != 0) continue;
      const std::size_t end = at + v.size();
      wordBoundary = wordBoundary || ((at == 0 || !isIdentByteAt(text, at - 1)) && !isIdentByteAt(text, end));
      if (at > 0 && text[at - 1] == '#') lengthAfterHash = true;
      if (!parenthesized) {
        // Walks back over blanks, so "cancel( v" counts like "cancel(v". Stopping at indent keeps
        // a deeply indented line from being rescanned to its start.
        std::size_t before = at;
        while (before > indent && text::isAsciiSpace(text[before - 1])) --before;
        parenthesized = before > indent && text[before - 1] == '(';
      }
      if (end < text.size()) {
        const char next = text[end];
        if (next == '[') {
          bracket = true;
          if (text.compare(end, 3, "[1]") == 0) firstIndexed = true;
        }
        colon = colon || next == ':';
        dot = dot || next == '.';
        // 13 is the length of "table.insert(", and 10 below that of "in ipairs(". The tests on at
        // come first because the unsigned subtraction would wrap near the start of the line. No
        // blank is allowed between the parenthesis and the variable here.
        if (next == ',' && at >= 13 && text.compare(at - 13, 13, "table.insert(") == 0) inserted = true;
        if (next == ')' && at >= 10 && text.compare(at - 10, 10, "in ipairs(") == 0) iterated = true;
      }
    }
  }

  std::size_t indent = 0;        // the leading blanks, which no test looks back over
  bool wordBoundary = false;     // some occurrence is a whole word
  bool lengthAfterHash = false;  // "#v"
  bool parenthesized = false;    // "(v", with blanks or none between: every call test needs one
  bool bracket = false;          // "v["
  bool firstIndexed = false;     // "v[1]"
  bool colon = false;            // "v:"
  bool dot = false;              // "v."
  bool inserted = false;         // "table.insert(v,"
  bool iterated = false;         // "in ipairs(v)"
};

// text starts with v followed by tail.
bool startsWithThen(std::string_view text, std::string_view v, std::string_view tail) {
  // The first test must come first: it proves that text is at least as long as v, without which
  // substr could throw.
  return startsWith(text, v) && startsWith(text.substr(v.size()), tail);
}

// text holds name followed by '(': searching for the '(' skips far more of
// a line than searching for the name's first byte.
bool containsCall(std::string_view text, std::string_view name) {
  // Starting at name.size() keeps the subtraction below from wrapping. In "task.cancel(v)" with
  // the name "cancel", the parenthesis is at 11 and the compare starts at 5.
  for (std::size_t at = text.find('(', name.size()); at != std::string_view::npos; at = text.find('(', at + 1))
    if (text.compare(at - name.size(), name.size(), name) == 0) return true;
  return false;
}

// text holds ".Index =" or ".TTL".
bool holdsHeapField(std::string_view text) {
  // A dot that ends the text gives a compare position equal to the size, which is allowed and
  // simply does not match.
  for (std::size_t at = text.find('.'); at != std::string_view::npos; at = text.find('.', at + 1))
    if (text.compare(at + 1, 7, "Index =") == 0 || text.compare(at + 1, 3, "TTL") == 0) return true;
  return false;
}

// Reads one line that uses the variable; false when the line rules out
// every local candidate ("v = {v[1]}").
bool readLocalLine(const text::Lines& lines, std::size_t li, std::size_t to, std::string_view v, const UseSites& uses,
                   LocalUsageFacts& f) {
  const std::string_view line = lines[li];
  // The marks are bit-fields: each is written only when the line sets it,
  // and its test is skipped once it is set.
  if (uses.lengthAfterHash) f.lengthUsed = true;
  if (uses.firstIndexed) f.firstUsed = true;
  if (uses.parenthesized && !f.cancelled && containsCall(line, "cancel") &&
      (matchCallSingleArg(line, "task.cancel", v, true, false) || matchCallSingleArg(line, "cancel", v, true, false)))
    f.cancelled = true;
  // No boundary is asked for, because the callee starts with ':' and the receiver's name normally
  // stands right before it.
  if (uses.parenthesized && !f.queried && containsCall(line, ":QueryDescendants") &&
      matchCallSingleArg(line, ":QueryDescendants", v, false, false))
    f.queried = true;
  if (uses.colon && !f.instanceMethod && matchVarColonMethod(line, v, instanceMethods)) f.instanceMethod = true;
  if (uses.dot && !f.nodeField && matchVarDotField(line, v, localNodeFields)) f.nodeField = true;
  // Fits "table.insert(v, signal:Connect(fn))": the insert and the connection must share the line.
  if (uses.inserted && !f.connectionStored && contains(line, ":Connect(")) f.connectionStored = true;
  // The one mark that needs a second line: the loop header is on li and the Disconnect call
  // directly below. Facts kept for a line therefore also depend on the line after it, and "to"
  // stops the look ahead at the end of the range.
  if (uses.iterated && !f.disconnected && li + 1 < to && li + 1 < lines.size() &&
      contains(lines[li + 1], ":Disconnect()"))
    f.disconnected = true;

  const std::string_view t = text::trimLineText(line.substr(uses.indent));  // as trimmedLine(line)
  // The statement shapes below all start with the variable.
  if (startsWith(t, v)) {
    const std::string_view after = t.substr(v.size());
    // The operator shapes open with a blank and a byte of their own, which
    // picks the one worth comparing.
    const char op = after.size() > 1 && after[0] == ' ' ? after[1] : '\0';
    const bool assigns = op == '=' && after.size() > 2 && after[2] == ' ';  // " = "
    // The length test makes the fixed offsets valid: " = {" takes 4 bytes and "[1]}" another 4, so
    // with a one-letter name "v = {v[1]}" is 2 * 1 + 8 = 10 bytes long.
    if (assigns && after.size() > 3 && after[3] == '{' && t.size() == 2 * v.size() + 8 &&
        t.compare(v.size() + 4, v.size(), v) == 0 && t.substr(2 * v.size() + 4) == "[1]}")
      return false;
    // after.substr(3) is the text behind " = ", so "v = v + 1" is seen as an increment. Increments
    // and appends leave this chain before otherAssigned can be set, and so do not spoil the
    // counter rule.
    if ((op == '+' && startsWith(after, " += 1")) || (assigns && startsWithThen(after.substr(3), v, " + 1"))) {
      f.incremented = true;
    } else if (op == '.' && startsWith(after, " ..= ")) {
      f.appended = true;
    } else {
      // Also serves as the word-end test: for v1, the line "v10 = 5" stops at '0', which is not
      // '=', and leaves no mark.
      std::size_t i = v.size();
      while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
      // A second '=' makes it a comparison, not an assignment.
      if (i < t.size() && t[i] == '=' && !(i + 1 < t.size() && t[i + 1] == '=')) {
        const std::string_view value = text::trimLineText(t.substr(i + 1));
        if (!value.empty()) {
          const char head = value.front();
          if ((head == 'd' && startsWith(value, "delay(")) || (head == 't' && startsWith(value, "task.delay("))) {
            f.delayAssigned = true;
          } else if (head == 'm' && startsWith(value, "math.max(") && startsWithThen(value.substr(9), v, ",")) {
            // "math.max(" is 9 bytes, so substr(9) is the first argument. Only the variable in
            // that place counts; "v = math.max(x, v)" falls through to otherAssigned.
            f.maxAccumulated = true;
          } else if (value == "\"\"") {
            f.emptyStringAssigned = true;
          } else if (value != "nil") {
            // Assigning nil leaves no mark, so clearing the variable does not block the counter
            // and maximum rules, while any value that reaches this branch does.
            f.otherAssigned = true;
          }
        }
      }
    }
  }
  if (uses.bracket) {
    forEachVarBracketExpr(line, v, [&](std::string_view inner) {
      const std::string_view e = text::trimLineText(inner);
      if (contains(e, "// 2") || contains(e, "* 2")) f.heapArithmetic = true;
      // Catches "v[ 1 ]", which the exact "[1]" test in UseSites misses.
      if (e == "1") f.firstUsed = true;
      if (e == "index" || endsWith(e, "Index")) f.indexKeyed = true;
      const std::size_t dot = e.rfind('.');
      // Takes the last field of the key: "a.b.UserId" gives "UserId". A key such as "a.b + 1" is
      // dropped, because "b + 1" is not an identifier.
      if (dot != std::string_view::npos && dot > 0 && bytecode::isIdentString(e.substr(dot + 1))) {
        ++f.keyedFields;
        const std::string_view field = e.substr(dot + 1);
        // The first field is kept and later ones are only compared with it, so one different field
        // clears sameKeyedField for good.
        if (f.keyedField.empty()) {
          f.keyedField = std::string(field);
        } else if (f.keyedField != field) {
          f.sameKeyedField = false;
        }
      }
    });
  }
  if (!f.heapHint && holdsHeapField(line)) f.heapHint = true;
  return true;
}

}  // namespace

// Joins the marks of two runs of lines: a mark set on either side stays set. The caller passes in
// whether the first keyed fields agree, since the names are compared in append.
void UsageMarks::appendMarks(const UsageMarks& later, bool sameFirstFields) {
  lengthUsed = lengthUsed || later.lengthUsed;
  firstUsed = firstUsed || later.firstUsed;
  cancelled = cancelled || later.cancelled;
  queried = queried || later.queried;
  instanceMethod = instanceMethod || later.instanceMethod;
  nodeField = nodeField || later.nodeField;
  connectionStored = connectionStored || later.connectionStored;
  disconnected = disconnected || later.disconnected;
  incremented = incremented || later.incremented;
  appended = appended || later.appended;
  delayAssigned = delayAssigned || later.delayAssigned;
  maxAccumulated = maxAccumulated || later.maxAccumulated;
  emptyStringAssigned = emptyStringAssigned || later.emptyStringAssigned;
  otherAssigned = otherAssigned || later.otherAssigned;
  heapArithmetic = heapArithmetic || later.heapArithmetic;
  indexKeyed = indexKeyed || later.indexKeyed;
  heapHint = heapHint || later.heapHint;
  ruledOut = ruledOut || later.ruledOut;
  // Each side's keyed fields all equal its first one while its flag holds.
  sameKeyedField = sameKeyedField && later.sameKeyedField && sameFirstFields;
  keyedFields += later.keyedFields;
}

void LocalUsageFacts::append(const LocalUsageFacts& later) {
  // A side without a keyed field cannot disagree. "UserId" joined with "UserId" keeps the flag;
  // "UserId" joined with "Name" clears it.
  appendMarks(later, keyedField.empty() || later.keyedField.empty() || keyedField == later.keyedField);
  if (keyedField.empty()) keyedField = later.keyedField;
}

// Reads one line into fresh facts, for joining with append. A line that excludes all candidates is
// recorded as ruledOut instead of ending a walk, and "to" only limits the look at the following
// line.
LocalUsageFacts readLocalUsageLine(const text::Lines& lines, std::size_t li, std::size_t to, std::string_view v) {
  LocalUsageFacts f;
  if (li >= lines.size() || v.empty()) return f;
  const UseSites uses(lines[li], v);
  if (uses.wordBoundary && !readLocalLine(lines, li, to, v, uses, f)) f.ruledOut = true;
  return f;
}

NameCandidate inferLocalUsageCandidateIndexed(const text::Lines& lines, std::size_t from, std::size_t to,
                                              std::string_view v, std::string_view value, bool hasValue,
                                              const std::vector<std::size_t>& lineList) {
  to = std::min(to, lines.size());
  if (v.empty() || from >= to) return {};
  LocalUsageFacts f;
  auto visit = [&](std::size_t li) {
    const UseSites uses(lines[li], v);
    // A line without the whole word is passed over. False comes only from a line that rules the
    // local out, and then the result is empty whatever was marked before.
    return !uses.wordBoundary || readLocalLine(lines, li, to, v, uses, f);
  };
  if (!visitLines(&lineList, from, to, visit)) return {};

  return localUsageCandidate(f, value, hasValue);
}

// Does not look at f.ruledOut, so a caller that joined facts with append has to test it first.
NameCandidate localUsageCandidate(const LocalUsageFacts& f, std::string_view value, bool hasValue) {
  NameCandidate best;
  if (f.cancelled || f.delayAssigned) offer(best, {"delayedThread", 90, "task-delay-cancel"});
  if (f.instanceMethod) offer(best, {"instance", 90, "instance-method"});
  if (f.connectionStored || f.disconnected) offer(best, {"connections", 90, "connection-list"});
  if (hasValue && value == "{}") {
    // With both #v and v[1] used, the table is a list, or a heap if halving, doubling or heap
    // fields were seen. The map rule asks that neither was used and that every keyed index had the
    // same field: v[a.UserId] and v[b.UserId] give "UserId" lower-camel-cased plus "Map".
    if (f.lengthUsed && f.firstUsed) {
      offer(best, {(f.heapHint || f.heapArithmetic) ? "heap" : "list", 85, "indexed-table"});
    } else if (!f.lengthUsed && !f.firstUsed && f.keyedFields > 0 && f.sameKeyedField && !f.keyedField.empty()) {
      offer(best, {text::lowerCamel(f.keyedField) + "Map", 85, "keyed-lookup-map"});
    } else if (f.indexKeyed) {
      offer(best, {"list", 80, "index-keyed-list"});
    }
  }
  // The start value must be exactly 0. Even a later reset "v = 0" sets otherAssigned and so blocks
  // this rule and the next.
  if (value == "0" && f.incremented && !f.otherAssigned) offer(best, {"counter", 85, "counter-var"});
  if (value == "0" && f.maxAccumulated && !f.otherAssigned) offer(best, {"maxValue", 80, "max-accumulator"});
  if (f.appended && (value == "\"\"" || (!hasValue && f.emptyStringAssigned)))
    offer(best, {f.queried ? "query" : "text", f.queried ? 90 : 80, "string-accumulator"});
  // A local with a value must be read out of a table, as in "local v = heap[1]"; a bare
  // declaration needs only the field use.
  if (f.nodeField && (!hasValue || contains(value, "["))) offer(best, {"node", 85, "node-fields"});
  if (bytecode::isIdentString(value) && contains(asciiLower(value), "count")) {
    std::string saved = "saved" + std::string(value);
    // Index 5 is the first letter after "saved", so "itemCount" becomes "savedItemCount". It
    // exists because the value holds at least "count".
    if (saved[5] >= 'a' && saved[5] <= 'z') saved[5] = static_cast<char>(saved[5] - 'a' + 'A');
    offer(best, {std::move(saved), 80, "saved-counter"});
  }
  return best;
}

NameCandidate inferParamOrLoopVarUsage(const text::Lines& lines, const std::vector<std::size_t>& lineList,
                                       std::size_t from, std::size_t to, std::string_view v,
                                       std::string_view annotation) {
  to = std::min(to, lines.size());
  bool instance = false, player = false, node = false, bracket = false, indexAssigned = false;
  bool tonumberArg = false, timeAdded = false, spawned = false;
  const std::string colon = std::string(v) + ":", dot = std::string(v) + ".";
  // An empty v gets an empty range, so no line is read, but the annotation rules below still
  // apply. The visitor returns true throughout: no line rules a parameter out.
  visitLines(&lineList, from, v.empty() ? from : to, [&](std::size_t li) {
    const std::string_view line = lines[li];
    if (!hasWordBoundary(line, v)) return true;
    if (!instance)
      instance = (contains(line, colon) && matchVarColonMethod(line, v, instanceMethods)) ||
                 (contains(line, "typeof(") && matchTypeofInstance(line, v));
    if (!player) player = contains(line, dot) && matchVarDotField(line, v, playerFields);
    if (!node) node = contains(line, dot) && matchVarDotField(line, v, paramNodeFields);
    // Weak evidence by itself: it yields "index" only together with a number annotation or an
    // assignment to .Index.
    if (!bracket) bracket = contains(line, "[") && matchIdentBracketVar(line, v);
    if (!indexAssigned) indexAssigned = contains(line, ".Index") && matchIndexAssignVar(line, v);
    if (!tonumberArg) tonumberArg = contains(line, "tonumber(") && matchCallSingleArg(line, "tonumber", v, false, false);
    if (!timeAdded) timeAdded = contains(line, "()") && matchTimeAddVar(line, v);
    // A comma may follow the variable here, unlike in the cancel test, because spawn and defer
    // take the function first and then its arguments: "task.spawn(v, x)".
    if (!spawned)
      spawned = (contains(line, "spawn(") || contains(line, "defer(")) &&
                (matchCallSingleArg(line, "task.spawn", v, true, true) || matchCallSingleArg(line, "spawn", v, true, true) ||
                 matchCallSingleArg(line, "task.defer", v, true, true) || matchCallSingleArg(line, "defer", v, true, true));
    return true;
  });
  NameCandidate best;
  if (player) offer(best, {"player", 90, "roblox-player-prop"});
  if (instance) offer(best, {"instance", 90, "roblox-instance-usage"});
  if (annotation == "vector" || annotation == "Vector3") offer(best, {"vec", 80, "vector-param-type"});
  // An arrow in the annotation means a function type, as in "(number) -> ()", and is enough
  // without any spawn.
  if (spawned || contains(annotation, "->")) offer(best, {"callback", 85, "callback-type-or-spawn"});
  if (node) offer(best, {"node", 85, "node-field-access"});
  if (bracket && (annotation == "number" || indexAssigned)) offer(best, {"index", 85, "numeric-table-index"});
  // Passing the variable to tonumber is not enough alone. Adding it to the current time gives
  // "lifetime", even when the annotation is "number?"; that annotation without the addition gives
  // "duration".
  if (tonumberArg && (timeAdded || annotation == "number?"))
    offer(best, {timeAdded ? "lifetime" : "duration", 85, "duration-tonumber"});
  return best;
}

bool bodyUsesAsIndex(const text::Lines& lines, std::size_t from, std::size_t to, std::string_view variable,
                     std::string_view iterator) {
  // Both texts are matched exactly, with one blank after the comma. The closing ')' and ']' keep a
  // variable k from matching "[key]". The bracket test does not check which table is indexed.
  const std::string nextCall = "next(" + std::string(iterator) + ", " + std::string(variable) + ")";
  const std::string indexed = "[" + std::string(variable) + "]";
  for (std::size_t li = from; li < to && li < lines.size(); ++li)
    if (contains(lines[li], nextCall) || contains(lines[li], indexed)) return true;
  return false;
}

}  // namespace mordwyn::decompiler::naming
