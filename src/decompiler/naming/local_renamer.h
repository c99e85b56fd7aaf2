// The state of one renameLocals pass: the walk over the lines, the
// candidates it finds, their scope scans, and the names given so far.
// Internal to local renaming.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <re2/re2.h>

#include "decompiler/passes/closed_units.h"
#include "decompiler/passes/promotion_index.h"
#include "decompiler/naming/rename_hint_queues.h"
#include "decompiler/naming/rename_locals.h"
#include "decompiler/passes/shadow_ranges.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/reserved_snapshot.h"

namespace mordwyn::decompiler::naming::detail {

// The latest feature-flag pcall seen: `local ok, res = pcall(function()`
// followed by a line asking UserSettings() for a feature.
struct FlagPcall {
  std::string okVar;
  std::string resVar;
  std::string flag;
  std::size_t depth = 0;
};

// "ok and res": the value a feature-flag pcall's two results are read by.
const RE2& flagAndPattern();

struct RenameCandidate {
  enum class Shape { LocalFunction, Local, Assignment };
  Shape shape = Shape::Local;
  std::string name;  // the register name
  std::size_t line = 0;
  std::size_t indent = 0;
  bool hasInit = false;
  std::string init;
  bool functionHinted = false;
  std::string hintName;
  bool native = false;

  // The scope scan.
  std::size_t scanStart = 0;
  std::size_t firstScopeEnd = 0;  // the scope's end as first found
  std::size_t scopeEnd = 0;       // where renaming stops (a redeclaration or split)
  passes::ShadowRanges shadows;
  // The values the scope assigns, in order: views into init and the lines,
  // which nothing edits between the scan and the rewrite.
  std::vector<std::string_view> recorded;
  bool abort = false;
  std::optional<std::size_t> split;
  std::size_t functionValues = 0;
  std::optional<std::size_t> firstFunctionLine;

  bool isLocalFunction() const { return shape == Shape::LocalFunction; }
  bool bareDeclaration() const { return shape == Shape::Local && !hasInit; }
};

class LocalRenamer {
 public:
  // The document must outlive the renamer. A document of its own (no other
  // reader asks its reserved words) is not indexed for them.
  LocalRenamer(text::LineDocument& document, const RenameLocalsOptions& options, bool ownDocument = false);
  void run();

 private:
  void notePcall(std::size_t w, std::string_view t, std::size_t e);
  std::optional<RenameCandidate> candidateAt(std::size_t w, std::string_view t, std::size_t e);
  std::optional<RenameCandidate> assignmentCandidate(std::size_t w, std::size_t e);
  void rewriteUnnamedLocalFunction(std::size_t w, std::string_view t, std::size_t e, std::string_view name);
  bool hintCanName(const RenameCandidate& c) const;
  void scan(RenameCandidate& c);
  enum class SplitResult { Split, Record, RecordTaken };
  SplitResult splitTest(RenameCandidate& c, std::size_t k, std::string_view r);
  bool flagTest(std::string_view value, std::size_t e) const;

  std::string chooseName(RenameCandidate& c, bool moduleHit, std::optional<std::size_t>& convertLine,
                         bool& convertNative);
  std::string uniqueName(const std::string& name, std::size_t w);
  bool inForce(std::string_view name, std::size_t w) const;
  void rewrite(RenameCandidate& c, const std::string& f, std::optional<std::size_t> convertLine, bool convertNative);
  void markNative(std::size_t line, std::size_t indent);
  void applyNativeMarks();

  // The lines live in the document; every edit goes through it.
  text::LineDocument& document_;
  const text::Lines& lines_;
  const RenameLocalsOptions& options_;
  std::string prefix_;
  RenameHintQueues hints_;
  // Whether a name is reserved: a Luau keyword, one of the caller's, or a
  // word of the lines as they stood at the first name choice (no rename
  // comes before it): the document's reserved words at the mark taken
  // then, and the words of the units the placeholders stood for.
  bool reserved(std::string_view name);
  void setLine(std::size_t li, std::string text);
  passes::PromotionIndex& promotions();
  // The document's reserved words and the mark taken at the first choice;
  // the renames after it need not be read again. On a document of its own,
  // the lines as they stood then instead.
  bool ownDocument_ = false;
  bool reservedTaken_ = false;
  std::optional<text::ReservedSnapshot> snapshot_;
  const text::ReservedWords* reservedWords_ = nullptr;
  text::ReservedWords::Mark reservedMark_ = 0;
  passes::ClosedUnits::OpenedWords unitWords_;
  std::optional<passes::PromotionIndex> promotions_;
  text::Tokenizer tokenizer_;
  std::optional<FlagPcall> flag_;
  std::string_view moduleName_;  // the caller's script name, never copied: it may be as long as a chunk
  std::ptrdiff_t moduleLine_ = -1;
  std::string moduleReg_;
  std::unordered_map<std::string, std::size_t, text::TextHash, std::equal_to<>> activeEnds_;  // name -> latest scope end
  std::map<std::size_t, std::size_t> nativeMarks_;  // line -> indent
  // Per numbered-name stem: where uniqueName's last scan stopped, and the
  // line up to which every variant below that stays taken.
  struct VariantCursor {
    int next = 2;
    std::size_t takenUntil = 0;
  };
  mutable std::unordered_map<std::string, VariantCursor, text::TextHash, std::equal_to<>> variantCursors_;
};

}  // namespace mordwyn::decompiler::naming::detail
