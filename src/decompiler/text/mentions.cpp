// Free uses of names in one forward sweep: the first per name (mentions),
// or every line of each with the lines that also hold it bound (freeUses).
//
// Every declaration in force is a binding with an indentation level; it ends
// at the first later non-blank line indented less than that level. The
// sweep keeps the bindings that have started on a stack ordered by level, so
// the ones a line ends are always on top, and per name a count of bindings
// and loop scopes in force, so each token is tested in constant time. A
// local's binding starts where its statement ends; instead of scanning ahead
// for that line, the binding waits (ordered by level) until the sweep meets
// the first line that would end the statement. No line is read more than a
// bounded number of times, however long the function.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <queue>
#include <type_traits>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/loop_scope_finder.h"
#include "decompiler/text/parameters.h"
#include "decompiler/text/statement.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

namespace mention_detail {

// A declaration in force (or waiting to come into force). Its first line is
// implicit: it is pushed when the sweep reaches that line.
struct LocalBinding {
  std::size_t level = 0;
  bool throughUntil = false;
  std::size_t first = 0, last = 0;  // its names: pool_[first, last)
};

struct PendingLoop {
  std::size_t header = 0, close = 0;
  std::size_t first = 0, last = 0;
};

// Per name, in one array so that a scan allocates it once.
struct NameState {
  int liveSlot = -1;  // its place in live_, -1 once retired (or never live)
  int bindings = 0;   // local bindings of it in force
  int loops = 0;      // loop scopes binding it in force
};

}  // namespace mention_detail

// Every list a scan and its sink fill; each is cleared when a scan starts.
struct MentionBuffers::Storage {
  std::vector<std::string_view> names;  // views of the names asked about, or of `owned`
  std::deque<std::string> owned;
  std::vector<bool> isName;
  std::vector<int> slots;
  std::vector<int> live;
  std::vector<mention_detail::NameState> state;
  std::vector<int> pool;
  std::vector<mention_detail::LocalBinding> started, waiting, throughUntil;
  Tokenizer tokenizer;
  std::string masked, stripped;
  std::vector<int> params;
  std::vector<NameUses> uses;
  std::vector<std::size_t> boundOn;
  std::vector<bool> found;
};

MentionBuffers::MentionBuffers() : storage_(std::make_unique<Storage>()) {}
MentionBuffers::MentionBuffers(const MentionBuffers&) : MentionBuffers() {}
MentionBuffers& MentionBuffers::operator=(const MentionBuffers&) { return *this; }
MentionBuffers::MentionBuffers(MentionBuffers&&) noexcept = default;
MentionBuffers& MentionBuffers::operator=(MentionBuffers&&) noexcept = default;
MentionBuffers::~MentionBuffers() = default;
MentionBuffers::Storage& MentionBuffers::storage() {
  if (!storage_) storage_ = std::make_unique<Storage>();  // moved from
  return *storage_;
}

namespace {

using detail::noLine;
using mention_detail::LocalBinding;
using mention_detail::NameState;
using mention_detail::PendingLoop;
using Storage = MentionBuffers::Storage;

class MentionScan {
 public:
  MentionScan(const Lines& lines, const TextSet& names, Storage& buffers) : MentionScan(lines, buffers, false) {
    // A set holds each name once, so the names number themselves.
    names_.reserve(names.size());
    for (const std::string& name : names) {
      names_.push_back(name);
      if (!name.empty()) {
        firstBytes_.set(static_cast<unsigned char>(name[0]));
        maxLength_ = std::max(maxLength_, name.size());
      }
    }
    const std::size_t count = names_.size();
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    slots_.assign(slots, -1);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view name = names_[i];
      if (name.empty()) continue;  // no token is empty
      std::size_t at = hashOf(name) & (slots - 1);
      while (slots_[at] >= 0) at = (at + 1) & (slots - 1);
      slots_[at] = static_cast<int>(i);
    }
    // An empty name is never a token, so no line need be read for it.
    state_.assign(count, {});
    live_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      if (!names_[i].empty()) {
        state_[i].liveSlot = static_cast<int>(live_.size());
        live_.push_back(static_cast<int>(i));
      }
    noteLive();
  }
  // Every identifier token of the lines, keywords aside, is a name: the
  // sweep numbers each the first time it meets it (so every line is read).
  struct EveryName {};
  MentionScan(const Lines& lines, EveryName, Storage& buffers) : MentionScan(lines, buffers, true) {
    slots_.assign(64, -1);
  }

  // The sweep reports each occurrence of a name to the sink: use(index,
  // line) for a free one (true stops the sweep), bound(index, line) for one
  // a declaration on the line or a binding in force accounts for. With
  // `wholeLines`, a local function's header line is read for uses past its
  // name as well.
  template <class Sink>
  void sweep(Sink& sink, bool wholeLines);

  std::size_t nameCount() const { return names_.size(); }
  Storage& buffers() const { return buffers_; }
  std::string_view name(std::size_t index) const { return names_[index]; }

 private:
  // FNV-1a: names are short, and most tokens never reach the table.
  static std::size_t hashOf(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  int lookup(std::string_view token) {
    if (everyName_) {
      // Punctuation, numbers and strings are most tokens and never names:
      // turned away before they are hashed and numbered.
      if (token.empty() || !startsName(static_cast<unsigned char>(token[0]))) return -1;
      const int idx = find(token);
      if (idx >= 0) return isName_[static_cast<std::size_t>(idx)] ? idx : -1;
      return addToken(token);
    }
    if (token.empty() || token.size() > maxLength_ || !firstBytes_.test(static_cast<unsigned char>(token[0]))) {
      return -1;
    }
    return find(token);
  }

  static bool startsName(unsigned char c) { return bytecode::isIdentChar(c) && !(c >= '0' && c <= '9'); }

  // Names are short: compared in place rather than through a call.
  static bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (a[k] != b[k]) return false;
    return true;
  }

  int find(std::string_view token) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hashOf(token) & mask;; at = (at + 1) & mask) {
      const int idx = slots_[at];
      if (idx < 0) return -1;
      if (sameText(names_[static_cast<std::size_t>(idx)], token)) return idx;
    }
  }

  // A token met for the first time: numbered whether a name or not, so that
  // the next lookup of it is one probe.
  int addToken(std::string_view token) {
    if (2 * (names_.size() + 1) > slots_.size()) {
      slots_.assign(2 * slots_.size(), -1);
      for (std::size_t i = 0; i < names_.size(); ++i) place(i);
    }
    owned_.emplace_back(token);
    const std::size_t idx = names_.size();
    names_.push_back(owned_.back());
    const bool name = bytecode::isIdentBytes(token) && !bytecode::isLuauKeyword(token);
    isName_.push_back(name);
    state_.push_back({});
    place(idx);
    return name ? static_cast<int>(idx) : -1;
  }

  void place(std::size_t idx) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hashOf(names_[idx]) & mask;
    while (slots_[at] >= 0) at = (at + 1) & mask;
    slots_[at] = static_cast<int>(idx);
  }

  // The sink needs nothing more of this name: lines that hold only such
  // names may go unread.
  void retire(int idx) {
    const auto i = static_cast<std::size_t>(idx);
    const int slot = state_[i].liveSlot;
    if (slot < 0) return;
    const int moved = live_.back();
    live_[static_cast<std::size_t>(slot)] = moved;
    state_[static_cast<std::size_t>(moved)].liveSlot = slot;
    live_.pop_back();
    state_[i].liveSlot = -1;
    noteLive();
  }

  // Only read while few names are live.
  void noteLive() {
    if (live_.size() > kFewNames) return;
    liveFirstBytes_.reset();
    liveOneByte_.reset();
    livePairs_.reset();
    sharedFirst_ = live_.empty() ? -1 : static_cast<unsigned char>(names_[static_cast<std::size_t>(live_[0])][0]);
    for (const int idx : live_) {
      const std::string_view name = names_[static_cast<std::size_t>(idx)];
      if (static_cast<unsigned char>(name[0]) != sharedFirst_) sharedFirst_ = -1;
      liveFirstBytes_.set(static_cast<unsigned char>(name[0]));
      if (name.size() == 1) {
        liveOneByte_.set(static_cast<unsigned char>(name[0]));
        oneByteName_[static_cast<unsigned char>(name[0])] = idx;
      } else {
        livePairs_.set(pairKey(name[0], name[1]));
      }
    }
  }

  static std::size_t pairKey(char a, char b) {
    return ((static_cast<std::size_t>(static_cast<unsigned char>(a)) << 5) ^ static_cast<unsigned char>(b)) & 4095;
  }

  void addStarted(const LocalBinding& b) {
    std::size_t pos = started_.size();
    started_.push_back(b);
    while (pos > 0 && started_[pos - 1].level > b.level) {
      started_[pos] = started_[pos - 1];
      --pos;
    }
    started_[pos] = b;
    for (std::size_t k = b.first; k < b.last; ++k) ++state_[static_cast<std::size_t>(pool_[k])].bindings;
  }

  void addWaiting(const LocalBinding& b) {
    std::size_t pos = waiting_.size();
    waiting_.push_back(b);
    while (pos > 0 && waiting_[pos - 1].level > b.level) {
      waiting_[pos] = waiting_[pos - 1];
      --pos;
    }
    waiting_[pos] = b;
  }

  // The names in pool_ from `first` to the end, made into one binding.
  LocalBinding sealBinding(std::size_t first, std::size_t level, bool throughUntil) const {
    return {level, throughUntil, first, pool_.size()};
  }

  // Every name a line can declare or use is a substring of it, so while
  // few names are still asked about, a line holding none of them that
  // counts needs no tokens. A byte starts a hit only when it and the next
  // one begin some live name.
  static constexpr std::size_t kFewNames = 64;
  template <class Counts>
  bool holdsLive(std::string_view line, std::size_t from, Counts&& counts) const {
    const char* const data = line.data();
    const std::size_t n = line.size();
    for (std::size_t x = from; x < n; ++x) {
      if (sharedFirst_ >= 0) {
        // One first byte for all: the scan jumps from one to the next.
        const void* hit = std::memchr(data + x, sharedFirst_, n - x);
        if (hit == nullptr) return false;
        x = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      }
      const auto c = static_cast<unsigned char>(data[x]);
      if (!liveFirstBytes_[c]) continue;
      if (liveOneByte_[c] && counts(oneByteName_[c])) return true;
      if (x + 1 == n || !livePairs_[pairKey(data[x], data[x + 1])]) continue;
      const std::size_t room = n - x;
      for (const int idx : live_) {
        const std::string_view name = names_[static_cast<std::size_t>(idx)];
        if (name.size() < 2 || name.size() > room || name[0] != data[x] || name[1] != data[x + 1]) continue;
        std::size_t k = 2;
        while (k < name.size() && name[k] == data[x + k]) ++k;
        if (k == name.size() && counts(idx)) return true;
      }
    }
    return false;
  }

  bool boundAt(std::size_t i) const {
    return state_[i].bindings > 0 || state_[i].loops > 0;
  }

  // A line whose first token is no "local", "for" or "@" and that holds no
  // "function" declares nothing and opens no scope: it only reads names.
  static bool onlyReads(std::string_view line) {
    std::size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || (line[p] >= 9 && line[p] <= 13))) ++p;
    const std::string_view first = line.substr(p);
    return !first.starts_with("local") && !first.starts_with("for") && !first.starts_with('@') &&
           findText(line, "function") == std::string_view::npos;
  }

  void enterLoops(std::size_t m);
  void loopScopeOf(std::size_t m, std::size_t indent, std::string_view trimmed);

  // Takes the buffers' lists, emptied.
  MentionScan(const Lines& lines, Storage& buffers, bool everyName)
      : lines_(lines), finder_(lines), buffers_(buffers), names_(buffers.names), everyName_(everyName),
        owned_(buffers.owned), isName_(buffers.isName), slots_(buffers.slots), live_(buffers.live),
        state_(buffers.state), pool_(buffers.pool), started_(buffers.started), waiting_(buffers.waiting),
        throughUntil_(buffers.throughUntil) {
    names_.clear();
    owned_.clear();
    isName_.clear();
    slots_.clear();
    live_.clear();
    state_.clear();
    pool_.clear();
    started_.clear();
    waiting_.clear();
    throughUntil_.clear();
  }

  const Lines& lines_;
  detail::LoopScopeFinder finder_;
  Storage& buffers_;
  std::vector<std::string_view>& names_;
  const bool everyName_ = false;
  // With everyName_: the tokens met, in number order.
  std::deque<std::string>& owned_;
  std::vector<bool>& isName_;       // with everyName_: per token, whether it is a name
  std::vector<int>& slots_;  // open addressing by hashOf: name index, -1 for a free slot
  std::bitset<256> firstBytes_;
  std::size_t maxLength_ = 0;
  std::vector<int>& live_;      // the names the sink still asks about (non-empty ones)
  std::bitset<256> liveFirstBytes_;
  int sharedFirst_ = -1;           // the first byte of every live name, when they share one
  std::bitset<256> liveOneByte_;  // the live names one byte long
  std::array<int, 256> oneByteName_{};  // by its byte: the live name one byte long
  std::bitset<4096> livePairs_;   // pairKey of the first two bytes of the longer live names

  std::vector<NameState>& state_;
  std::vector<int>& pool_;
  std::vector<LocalBinding>& started_;   // in force, ascending level
  std::vector<LocalBinding>& waiting_;   // locals whose statement has not ended, ascending level
  std::vector<LocalBinding>& throughUntil_;  // scratch: the body locals an until line keeps in force
  // Discovered, body not yet entered. Loops are found in the order of their
  // for lines, but a header may run past later for lines (one ending in
  // "=do", or a function literal's loops inside it), so a loop found later
  // can open its body first: they wait ordered by header.
  struct LaterHeader {
    bool operator()(const PendingLoop& a, const PendingLoop& b) const { return a.header > b.header; }
  };
  std::priority_queue<PendingLoop, std::vector<PendingLoop>, LaterHeader> loopsAhead_;
  struct LaterClose {
    bool operator()(const PendingLoop& a, const PendingLoop& b) const { return a.close > b.close; }
  };
  std::priority_queue<PendingLoop, std::vector<PendingLoop>, LaterClose> loopsIn_;
};

void MentionScan::loopScopeOf(std::size_t m, std::size_t indent, std::string_view trimmed) {
  const Statement loop = readStatement(trimmed);
  if (loop.loop == Statement::Loop::none) return;
  const std::size_t header = finder_.headerAtOrAfter(m, indent);
  if (header == noLine) return;
  const std::size_t close = finder_.closeAfter(header, indent);
  if (close == noLine) return;
  const auto first = pool_.size();
  forEachListed(trimmed, loop, [&](const ListedName& v) {
    if (const int idx = lookup(v.name); idx >= 0) pool_.push_back(idx);
  });
  if (pool_.size() == first) return;
  loopsAhead_.push({header, close, first, pool_.size()});
}

void MentionScan::enterLoops(std::size_t m) {
  while (!loopsAhead_.empty() && loopsAhead_.top().header < m) {
    const PendingLoop loop = loopsAhead_.top();
    loopsAhead_.pop();
    if (loop.close <= m) continue;
    for (std::size_t k = loop.first; k < loop.last; ++k) ++state_[static_cast<std::size_t>(pool_[k])].loops;
    loopsIn_.push(loop);
  }
  while (!loopsIn_.empty() && loopsIn_.top().close <= m) {
    const PendingLoop& loop = loopsIn_.top();
    for (std::size_t k = loop.first; k < loop.last; ++k) --state_[static_cast<std::size_t>(pool_[k])].loops;
    loopsIn_.pop();
  }
}

template <class Sink>
void MentionScan::sweep(Sink& sink, bool wholeLines) {
  if (names_.empty() && !everyName_) return;
  Tokenizer& tokenizer = buffers_.tokenizer;
  std::string& masked = buffers_.masked;
  std::string& stripped = buffers_.stripped;
  std::vector<int>& params = buffers_.params;

  for (std::size_t m = 0; m < lines_.size(); ++m) {
    const std::string_view line = lines_[m];
    if (line.empty()) continue;
    const std::size_t l = indentOf(line);
    const std::string_view text(line.data() + l, line.size() - l);  // l <= size: no checked substr

    // Locals whose statement this line ends come into force here.
    const std::size_t stop = 2 * l + (isCloseBlock(text) ? 1 : 0);
    while (!waiting_.empty() && 2 * waiting_.back().level >= stop) {
      const LocalBinding b = waiting_.back();
      waiting_.pop_back();
      addStarted(b);
    }
    if (trimLineText(text).empty()) continue;

    // Most functions have few loops: while none is pending, there is nothing to enter or leave.
    if (!loopsAhead_.empty() || !loopsIn_.empty()) enterLoops(m);
    // An "until" condition reads the locals of the body it closes, on every
    // line of it: they stay in force, one level above the until line, through
    // the condition's continuation lines.
    const bool untilLine = startsUntil(text);
    throughUntil_.clear();
    while (!started_.empty() && started_.back().level > l) {
      LocalBinding b = started_.back();
      started_.pop_back();
      if (untilLine && b.throughUntil && b.level == l + 4) {
        b.level = l + 1;
        b.throughUntil = false;
        throughUntil_.push_back(b);
        continue;
      }
      for (std::size_t k = b.first; k < b.last; ++k) --state_[static_cast<std::size_t>(pool_[k])].bindings;
    }
    // Popped from the top, so put back in reverse to keep their order.
    for (auto it = throughUntil_.rbegin(); it != throughUntil_.rend(); ++it) started_.push_back(*it);

    if (!everyName_ && live_.size() <= kFewNames) {
      // A line that only reads changes nothing for a first use when every
      // live name on it is bound there.
      int reads = -1;
      const auto counts = [&](int idx) {
        if constexpr (Sink::firstUseOnly) {
          if (!boundAt(static_cast<std::size_t>(idx))) return true;
          if (reads < 0) reads = onlyReads(line) ? 1 : 0;
          return reads == 0;
        }
        return true;
      };
      if (!holdsLive(line, l, counts)) continue;
    }

    // The line with strings masked and parameter lists emptied.
    params.clear();
    std::string_view body;
    const bool hasFunction = findText(line, "function") != std::string_view::npos;
    if (!hasFunction) {
      body = line;  // tokenizing Masks it
    } else {
      maskStringLiteralsInto(line, masked);
      detail::stripParameterLists(masked, stripped, [&](std::string_view inner) {
        forEachParamName(inner, [&](std::string_view p) {
          if (const int idx = lookup(p); idx >= 0) {
            params.push_back(idx);
            sink.bound(idx, m);
          }
        });
      });
      body = stripped;
    }
    const auto& toks = tokenizer.tokenize(body);

    std::size_t s = 0;
    if (toks.size() >= 2 && toks[0] == "@" && toks[1] == "native") s = 2;
    std::size_t usesFrom = s;
    bool anyUses = true;
    if (s < toks.size() && toks[s] == "local" && s + 1 < toks.size() && toks[s + 1] == "function") {
      anyUses = wholeLines;
      usesFrom = s + 3;
      if (s + 2 < toks.size()) {
        if (const int idx = lookup(toks[s + 2]); idx >= 0) {
          const auto first = pool_.size();
          pool_.push_back(idx);
          addStarted(sealBinding(first, l, true));
          sink.bound(idx, m);
        }
      }
    } else if (s < toks.size() && toks[s] == "local") {
      std::size_t eq = s + 1;
      while (eq < toks.size() && toks[eq] != "=") ++eq;
      const auto first = pool_.size();
      for (std::size_t t = s + 1; t < eq; ++t)
        if (const int idx = lookup(toks[t]); idx >= 0) {
          pool_.push_back(idx);
          sink.bound(idx, m);
        }
      if (pool_.size() > first) addWaiting(sealBinding(first, l, true));
      usesFrom = eq + 1;
      anyUses = eq < toks.size();
    } else if (s < toks.size() && toks[s] == "for") {
      const std::size_t sep = forSeparatorToken(toks, s);
      usesFrom = sep < toks.size() ? sep : s;
      for (std::size_t t = s + 1; t < usesFrom; ++t)
        if (const int idx = lookup(toks[t]); idx >= 0) sink.bound(idx, m);
    }

    if (anyUses) {
      for (std::size_t t = usesFrom; t < toks.size(); ++t) {
        const int idx = lookup(toks[t]);
        if (idx < 0) continue;
        const auto i = static_cast<std::size_t>(idx);
        if (boundAt(i)) {
          sink.bound(idx, m);
          continue;
        }
        if (sink.use(idx, m)) return;
        if constexpr (Sink::firstUseOnly) retire(idx);
      }
    }

    // A for loop found here binds its variables from the line after its header.
    if (detail::startsForLoop(text)) {
      loopScopeOf(m, l, trimLineText(text));
    }

    if (!params.empty()) {
      const auto first = pool_.size();
      pool_.insert(pool_.end(), params.begin(), params.end());
      addStarted(sealBinding(first, l + 1, false));
    }
  }
}

// The first free use of each name; the sweep stops once every name has one.
template <class Out>
struct FirstUseSink {
  static constexpr bool firstUseOnly = true;
  explicit FirstUseSink(const MentionScan& s) : scan(s), found(s.buffers().found), remaining(s.nameCount()) {
    found.assign(s.nameCount(), false);
  }
  const MentionScan& scan;
  Out out;
  std::vector<bool>& found;
  std::size_t remaining;

  bool use(int idx, std::size_t line) {
    const auto i = static_cast<std::size_t>(idx);
    if (found[i]) return false;
    found[i] = true;
    if constexpr (std::is_same_v<Out, FirstUses>) out.emplace(scan.name(i), line);
    else out.emplace_back(scan.name(i), line);
    return --remaining == 0;
  }
  void bound(int, std::size_t) {}
};

// Every line of every free use, and the names some line holds both free and bound.
struct EveryUseSink {
  static constexpr bool firstUseOnly = false;
  explicit EveryUseSink(const MentionScan& s) : uses(s.buffers().uses), boundOn(s.buffers().boundOn) {
    uses.clear();
    uses.resize(s.nameCount());
    boundOn.assign(s.nameCount(), noLine);
  }
  std::vector<NameUses>& uses;
  std::vector<std::size_t>& boundOn;

  // Names numbered during the sweep get their entries when first reported.
  void reach(std::size_t i) {
    if (i < uses.size()) return;
    uses.resize(i + 1);
    boundOn.resize(i + 1, noLine);
  }

  bool use(int idx, std::size_t line) {
    reach(static_cast<std::size_t>(idx));
    NameUses& u = uses[static_cast<std::size_t>(idx)];
    if (u.freeLines.empty() || u.freeLines.back() != line) u.freeLines.push_back(line);
    if (boundOn[static_cast<std::size_t>(idx)] == line) u.boundOnFreeLine = true;
    return false;
  }
  void bound(int idx, std::size_t line) {
    const auto i = static_cast<std::size_t>(idx);
    reach(i);
    boundOn[i] = line;
    NameUses& u = uses[i];
    if (!u.freeLines.empty() && u.freeLines.back() == line) u.boundOnFreeLine = true;
  }
};

template <class Out>
Out firstUses(const Lines& lines, const TextSet& names, MentionBuffers& buffers) {
  if (names.empty()) return {};
  MentionScan scan(lines, names, buffers.storage());
  FirstUseSink<Out> sink(scan);
  scan.sweep(sink, false);
  return std::move(sink.out);
}

}  // namespace

FirstUses mentions(const Lines& lines, const TextSet& names) {
  MentionBuffers buffers;
  return mentions(lines, names, buffers);
}

FirstUses mentions(const Lines& lines, const TextSet& names, MentionBuffers& buffers) {
  return firstUses<FirstUses>(lines, names, buffers);
}

FirstUseList firstUsesInOrder(const Lines& lines, const TextSet& names, MentionBuffers& buffers) {
  return firstUses<FirstUseList>(lines, names, buffers);
}

NameUseMap freeUses(const Lines& lines, const TextSet& names) {
  NameUseMap out;
  if (names.empty()) return out;
  MentionBuffers buffers;
  MentionScan scan(lines, names, buffers.storage());
  EveryUseSink sink(scan);
  scan.sweep(sink, true);
  for (std::size_t i = 0; i < scan.nameCount(); ++i)
    if (!sink.uses[i].freeLines.empty()) out.emplace(scan.name(i), std::move(sink.uses[i]));
  return out;
}

NameUseList freeUsesOfEveryName(const Lines& lines) {
  MentionBuffers buffers;
  return freeUsesOfEveryName(lines, buffers);
}

NameUseList freeUsesOfEveryName(const Lines& lines, MentionBuffers& buffers) {
  MentionScan scan(lines, MentionScan::EveryName{}, buffers.storage());
  EveryUseSink sink(scan);
  scan.sweep(sink, true);
  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < sink.uses.size(); ++i)
    if (!sink.uses[i].freeLines.empty()) used.push_back(i);
  std::sort(used.begin(), used.end(), [&](std::size_t a, std::size_t b) { return scan.name(a) < scan.name(b); });
  NameUseList out;
  out.reserve(used.size());
  for (const std::size_t i : used) out.emplace_back(scan.name(i), std::move(sink.uses[i]));
  return out;
}

}  // namespace mordwyn::decompiler::text
