// Scanners over emitted Luau lines shared by the text passes: hiding string
// contents, tokens, where statements start and close, for-loop scopes,
// parameter lists and the first free use of names.
//
// They read the decompiler's own output: double-quoted and backtick strings
// only, four-space indentation, one statement per line plus continuation
// lines. All are pure and never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::text {

// Hash for text keys that also accepts string_view lookups.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
// Name -> index of the first line that uses it free.
using FirstUses = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;
// Register name -> source line of the LOADNIL that first set it (0: no usable line).
using LoadNilLines = std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>>;

// Whether the line holds a string at all (a double quote or a backtick).
inline bool hasStringLiteral(std::string_view line) {
  return line.find('"') != std::string_view::npos || line.find('`') != std::string_view::npos;
}

// The line with string contents removed: a double-quoted string becomes "",
// a backtick string becomes "" followed by each interpolation's code (itself
// masked) in braces. Positions in the result do not match the line's.
std::string maskStringLiterals(std::string_view line);
// The same into a caller's buffer (cleared first).
void maskStringLiteralsInto(std::string_view line, std::string& out);

// The line's tokens: names, "...", "..", ".", one UTF-8 character or one
// byte otherwise; strings, and the token right after "." or ":" (field and
// method names), are left out. A valid exactLineTag has none.
void tokenizeInto(std::string_view line, std::vector<std::string>& out);
std::vector<std::string> tokens(std::string_view line);

// Tokenizes many lines without allocating per line. The views point into
// the line given or into the tokenizer's own buffer and stay valid until the
// next call (and while the line lives).
class Tokenizer {
 public:
  const std::vector<std::string_view>& tokenize(std::string_view line);
  // Tokens of text that is already masked (no valid-tag test, no masking).
  const std::vector<std::string_view>& tokenizeMasked(std::string_view masked);

 private:
  std::string masked_;
  std::vector<std::string_view> tokens_;
};

// For a line in tokens whose token `first` is "for": the index of the first
// "=" or "in" after it, which ends the variables, or the number of tokens
// when there is none.
std::size_t forSeparatorToken(const std::vector<std::string_view>& tokens, std::size_t first);

// Whether the line starts a statement at the outermost level: not empty, not
// indented, no control byte first, no valid exactLineTag, and its first word
// not a continuation (")", "}", "end", "else", "then", "until", "elseif").
bool statementStart(std::string_view line);
// The first-word test of statementStart.
bool isContinuation(std::string_view word);
// Whether non-empty text (after its indentation) continues the statement
// above it: its first word (the letters and "_" it starts with, else its
// first byte) is a continuation.
bool continuesStatement(std::string_view text);

// Whether text (after its indentation) starts with "}", ")" or the word "end".
// Inline: every line of every scan asks, and most fail at the first byte.
inline bool isCloseBlock(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '}' || text[0] == ')') return true;
  if (text.size() < 3 || text[0] != 'e' || text[1] != 'n' || text[2] != 'd') return false;
  if (text.size() == 3) return true;
  const auto c = static_cast<unsigned char>(text[3]);
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9'));
}

// Whether text (after its indentation) starts with the word "until".
inline bool startsUntil(std::string_view text) {
  if (text.size() < 5 || text.compare(0, 5, "until") != 0) return false;
  if (text.size() == 5) return true;
  const auto c = static_cast<unsigned char>(text[5]);
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9'));
}

// Whether the code of the line (strings masked, a trailing comment cut)
// ends with the word "do" or "then": a body follows it.
bool opensBlockBody(std::string_view line);
// Whether text (after indentation) starts a header that such a line can
// end: "for ", "while ", "if " or "elseif ".
bool opensBlockHeader(std::string_view text);

// A numeric or generic for loop: the line ending its header (" do"), its
// closing "end" at the for line's indentation, and its variables that are
// among the names asked about.
struct LoopScope {
  std::size_t header = 0;
  std::size_t close = 0;
  TextSet bound;
};
// For loops whose header or closing line cannot be found are left out.
std::vector<LoopScope> loopScopes(const Lines& lines, const TextSet& names);

struct StrippedLine {
  std::string text;       // the masked line with every parameter list emptied
  TextSet params;         // the parameter names found
  bool hasFunction = false;  // the line contains "function" (else params is "none")
};
StrippedLine stripParameters(std::string_view line);

// Adds the names of a parameter list's inner text to the set: pieces between
// top-level commas, type annotations cut off, identifiers only.
void extractParamNames(std::string_view text, TextSet& into);

// Lists a scan of mentions or free uses fills, kept by a caller that scans
// again and again (one per thread of work) so that each scan starts with
// lists already grown; they hold nothing from one scan to the next, and a
// copy starts empty.
class MentionBuffers {
 public:
  struct Storage;
  MentionBuffers();
  MentionBuffers(const MentionBuffers&);
  MentionBuffers& operator=(const MentionBuffers&);
  MentionBuffers(MentionBuffers&&) noexcept;
  MentionBuffers& operator=(MentionBuffers&&) noexcept;
  ~MentionBuffers();
  Storage& storage();

 private:
  std::unique_ptr<Storage> storage_;
};

// The first line on which each name is used free: not declared there by
// "local", "local function" or a for header, and not inside the scope of a
// local, local function, parameter or loop variable of the same name. Names
// never used free are absent. Stops once every name is found. One call
// reads the lines once whatever the number of names, so ask for all names
// of a list together rather than one call per name.
FirstUses mentions(const Lines& lines, const TextSet& names);
FirstUses mentions(const Lines& lines, const TextSet& names, MentionBuffers& buffers);
// The same as a list in the order the uses are met, each name a view of
// the set's: for a caller that only walks them, without a map to build.
using FirstUseList = std::vector<std::pair<std::string_view, std::size_t>>;
FirstUseList firstUsesInOrder(const Lines& lines, const TextSet& names, MentionBuffers& buffers);

// Where one name is used free, by the same rules as mentions, except that a
// local function's header line is also read past its name.
struct NameUses {
  std::vector<std::size_t> freeLines;  // ascending, each line once
  bool boundOnFreeLine = false;        // a line holding a free use also declares the name or holds it bound
};
using NameUseMap = std::unordered_map<std::string, NameUses, TextHash, std::equal_to<>>;
// Every free use of each name, in one sweep. Names never used free are absent.
NameUseMap freeUses(const Lines& lines, const TextSet& names);
// freeUses of every name a token of the lines spells (keywords aside), in
// one sweep that meets the names as it goes, sorted by name.
using NameUseList = std::vector<std::pair<std::string, NameUses>>;
NameUseList freeUsesOfEveryName(const Lines& lines);
NameUseList freeUsesOfEveryName(const Lines& lines, MentionBuffers& buffers);

}  // namespace mordwyn::decompiler::text
