// The source-text passes on arbitrary bytes: nothing may fail or read out of
// bounds, identifier replacement and the use test must agree, the layouts
// never leave marker bytes behind, and the blank-line layout never writes
// two empty lines in a row.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/passes/blank_lines.h"
#include "decompiler/passes/exact_output.h"
#include "decompiler/passes/line_continuation.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/promotion_index.h"
#include "decompiler/passes/declare_locals.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/statement_toolkit.h"
#include "fuzz_lines.h"

using namespace mordwyn::decompiler;
using mordwyn::trimWhiteSpace;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs above 65536 bytes are skipped, which bounds the work of the nested loops below.
  if (size > 1 << 16) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const text::Lines lines = fuzzLines(input);

  text::TextSet names;
  passes::LoadNilLines loadNil;
  text::Tokenizer tokenizer;
  for (const std::string& line : lines) {
    for (std::string_view t : tokenizer.tokenize(line)) {
      // At most eight distinct tokens become test names, since every line is tried with every
      // name. The cast to unsigned char is needed because std::isalpha is undefined for negative
      // values, and arbitrary bytes can give them.
      if (names.size() >= 8 || t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) continue;
      names.emplace(t);
      // The token's length picks a value from 0 to 2, so the same input gives the same map on
      // every run: a five-letter token gets 5 % 3 = 2.
      loadNil.emplace(std::string(t), static_cast<std::int64_t>(t.size() % 3));
    }
  }

  const text::LineDocument document(lines, "r");
  passes::PromotionIndex promotions(document);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (const std::string& name : names) {
      const std::string removed = passes::replaceIdentInLine(line, name, "");
      // Names are never empty, so replacing one with nothing changes the line exactly when the
      // name occurs in it. That gives a second answer to compare with identInText.
      if (passes::identInText(line, name) != (removed != line)) std::abort();
      if (passes::replaceIdentInLine(line, name, name) != line) std::abort();
      // Promotion is tried on the first 32 lines only, so at most 32 * 8 = 256 calls per input.
      if (i < 32) (void)promotions.canPromote(i, text::indentOf(line), name, line, false);
      (void)document.declaresLocalOrFunction(i, name);
    }
    // The end is exclusive: it must lie past line i, so a caller stepping to it always advances,
    // and may equal lines.size().
    const std::size_t end = document.blockEnd(i, static_cast<std::ptrdiff_t>(text::indentOf(line)) + 4);
    if (end <= i || end > lines.size()) std::abort();
    (void)passes::bareLocalAt(line);
    (void)passes::isIncompletePrevLine(line);
    (void)passes::isFuncHeaderLine(line);
    (void)passes::isNilOrEmptyTableLocalDecl(line);
    // joinSameLine runs only on pairs that canJoinSameLine accepts, and the first line has no
    // predecessor to join.
    if (i > 0 && passes::canJoinSameLine(lines[i - 1], line)) (void)passes::joinSameLine(lines[i - 1], line);
  }
  (void)passes::collectReserved(lines, "r");

  const text::Lines declared = passes::declareLocals(lines, names);
  (void)passes::groupLoadNilSameLineBareLocals(declared, loadNil);

  const text::Lines laidOut = passes::formatWhitespace(lines);
  for (std::size_t i = 0; i < laidOut.size(); ++i) {
    if (trimWhiteSpace(laidOut[i]) == text::lineGapSentinel) std::abort();
    if (i > 0 && laidOut[i].empty() && laidOut[i - 1].empty()) std::abort();
  }

  bytecode::Bytecode bytecode;
  bytecode.protos.resize(1);
  // The cast comes before the subtraction so that the result can be negative: a size of 8 gives -1
  // and a size of 7 gives 2.
  const std::string exact =
      passes::formatExactOutput(bytecode, bytecode::DecodedProgram(bytecode, false), static_cast<int>(size % 4) - 1, lines);
  bool nulOnlyInMarkers = true;
  // A NUL byte in an ordinary input line may rightly reach the output, so the marker check below
  // counts only when each NUL in the input sits in a marker line.
  for (const std::string& line : lines)
    if (line.find('\0') != std::string::npos && !text::isLineSentinel(line)) nulOnlyInMarkers = false;
  if (nulOnlyInMarkers && exact.find('\0') != std::string::npos) std::abort();
  return 0;
}
