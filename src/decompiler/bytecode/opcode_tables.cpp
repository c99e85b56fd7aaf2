#include "decompiler/bytecode/opcode_tables.h"

#include <algorithm>

#include <re2/re2.h>

#include "common/error.h"

namespace mordwyn::decompiler::bytecode {

namespace {

// Splits a literal at blanks into views of the literal itself (static storage).
std::vector<std::string_view> splitNames(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    // Finds the end of the word; i and j are equal here only when the text ended in blanks, and
    // then no empty name is added.
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// The position in this list is the opcode number, so the order has to match the op enum. The
// pieces join into one literal, which is why each line but the last ends in a blank: without it
// two names would fuse and the length check would fail.
constexpr std::string_view kOpcodeNames =
    "NOP BREAK LOADNIL LOADB LOADN LOADK MOVE GETGLOBAL SETGLOBAL GETUPVAL "
    "SETUPVAL CLOSEUPVALS GETIMPORT GETTABLE SETTABLE GETTABLEKS SETTABLEKS GETTABLEN SETTABLEN NEWCLOSURE "
    "NAMECALL CALL RETURN JUMP JUMPBACK JUMPIF JUMPIFNOT JUMPIFEQ JUMPIFLE JUMPIFLT "
    "JUMPIFNOTEQ JUMPIFNOTLE JUMPIFNOTLT ADD SUB MUL DIV MOD POW ADDK "
    "SUBK MULK DIVK MODK POWK AND OR ANDK ORK CONCAT "
    "NOT MINUS LENGTH NEWTABLE DUPTABLE SETLIST FORNPREP FORNLOOP FORGLOOP FORGPREP_INEXT "
    "FASTCALL3 FORGPREP_NEXT NATIVECALL GETVARARGS DUPCLOSURE PREPVARARGS LOADKX JUMPX FASTCALL COVERAGE "
    "CAPTURE SUBRK DIVRK FASTCALL1 FASTCALL2 FASTCALL2K FORGPREP JUMPXEQKNIL JUMPXEQKB JUMPXEQKN "
    "JUMPXEQKS IDIV IDIVK GETUDATAKS SETUDATAKS NAMECALLUDATA NEWCLASSMEMBER CALLFB CMPPROTO FASTPCALL";

// The order here carries no meaning, but each name must also occur in kOpcodeNames, or the
// constructor's lookup fails.
constexpr std::string_view kAuxOpcodes =
    "GETGLOBAL SETGLOBAL GETIMPORT GETTABLEKS SETTABLEKS NAMECALL JUMPIFEQ JUMPIFLE JUMPIFLT "
    "JUMPIFNOTEQ JUMPIFNOTLE JUMPIFNOTLT NEWTABLE SETLIST FORGLOOP FASTCALL3 LOADKX FASTCALL2 "
    "FASTCALL2K JUMPXEQKNIL JUMPXEQKB JUMPXEQKN JUMPXEQKS GETUDATAKS SETUDATAKS NAMECALLUDATA "
    "NEWCLASSMEMBER CALLFB CMPPROTO";

constexpr std::string_view kLuauKeywords =
    "and break continue do else elseif end false for function if in local nil not or repeat "
    "return then true until while";

constexpr std::string_view kDatatypeConstructors =
    "Instance Vector3 Vector2 CFrame Color3 UDim UDim2 Rect Ray Region3 NumberRange NumberSequence "
    "ColorSequence TweenInfo BrickColor Faces Axes PhysicalProperties OverlapParams RaycastParams "
    "PathWaypoint CatalogSearchParams DateTime Font FloatCurveKey RotationCurveKey";

// A dotted name is a single member, since only blanks separate: "math.abs" is found, "abs" is not.
constexpr std::string_view kFastcallBuiltins =
    "assert type typeof tostring tonumber rawget rawset rawequal rawlen getmetatable setmetatable "
    "select next pcall math.abs math.acos math.asin math.atan math.atan2 math.ceil math.clamp "
    "math.cos math.cosh math.deg math.exp math.floor math.fmod math.frexp math.ldexp math.log "
    "math.log10 math.max math.min math.modf math.pow math.rad math.round math.sign math.sin "
    "math.sinh math.sqrt math.tan math.tanh bit32.arshift bit32.band bit32.bnot bit32.bor "
    "bit32.btest bit32.bxor bit32.countlz bit32.countrz bit32.extract bit32.lrotate bit32.lshift "
    "bit32.replace bit32.rrotate bit32.rshift string.byte string.char string.len string.sub "
    "table.insert table.unpack os.clock";

// Keyed by bits because the match must be exact. Doubling only raises the exponent, so 0x4009...
// for pi turns into 0x4019... for math.pi * 2, and setting the sign bit gives 0xC009... for the
// negative.
struct PiLiteral {
  std::uint64_t bits;
  std::string_view text;
};

// The doubles that Luau computes from these texts, bit for bit. The correctly
// rounded pi/3 and pi/6 (…2D7366) are deliberately absent: "math.pi / 3"
// evaluates one unit in the last place lower, so writing it would change the
// constant; those two values print as ordinary decimals.
constexpr PiLiteral kPiLiterals[] = {
    {0x400921FB54442D18, "math.pi"},       {0xC00921FB54442D18, "-math.pi"},
    {0x401921FB54442D18, "math.pi * 2"},   {0xC01921FB54442D18, "-math.pi * 2"},
    {0x402921FB54442D18, "math.pi * 4"},   {0xC02921FB54442D18, "-math.pi * 4"},
    {0x3FF921FB54442D18, "math.pi / 2"},   {0xBFF921FB54442D18, "-math.pi / 2"},
    {0x3FE921FB54442D18, "math.pi / 4"},   {0xBFE921FB54442D18, "-math.pi / 4"},
    {0x3F91DF46A2529D39, "math.pi / 180"}, {0xBF91DF46A2529D39, "-math.pi / 180"},
    {0x404CA5DC1A63C1F8, "180 / math.pi"}, {0xC04CA5DC1A63C1F8, "-180 / math.pi"},
};

// Quiet keeps RE2 from logging a failed compilation itself; the check reports it instead.
std::unique_ptr<re2::RE2> compilePattern(std::string_view text) {
  auto re = std::make_unique<re2::RE2>(re2::StringPiece(text.data(), text.size()), re2::RE2::Quiet);
  MORDWYN_CHECK(re->ok(), "built-in pattern does not compile");
  return re;
}

}  // namespace

// sorted_ copies names_ after the parameter has been moved into it, which works because names_ is
// declared first in the class. With no names minSize_ keeps its huge default, so contains rejects
// any input at the length test.
NameSet::NameSet(std::vector<std::string_view> names) : names_(std::move(names)), sorted_(names_) {
  std::sort(sorted_.begin(), sorted_.end());
  for (const std::string_view name : names_) {
    minSize_ = std::min(minSize_, name.size());
    maxSize_ = std::max(maxSize_, name.size());
    for (const char c : name) bytes_.set(static_cast<unsigned char>(c));
  }
}

bool NameSet::contains(std::string_view name) const {
  // Most names asked about have a length or a byte no member has.
  if (name.size() < minSize_ || name.size() > maxSize_) return false;
  // A byte filter ahead of the search: it can only rule names out, since a name made of known
  // bytes may still be no member.
  for (const char c : name)
    if (!bytes_.test(static_cast<unsigned char>(c))) return false;
  return std::binary_search(sorted_.begin(), sorted_.end(), name);
}

size_t OpcodeTextMap::size() const {
  // Counts the filled slots, because the array has 256 entries whatever was set.
  return static_cast<size_t>(std::count_if(text_.begin(), text_.end(), [](std::string_view t) { return !t.empty(); }));
}

// Defined here and not in the header, where RE2 is only forward-declared: destroying the
// unique_ptr members needs the complete type.
OpcodeTables::~OpcodeTables() = default;

OpcodeTables::OpcodeTables() {
  // The order follows the start-up order of the package; only auxFlags
  // depends on earlier tables (opcodeNames and auxOpcodes).
  const auto names = splitNames(kOpcodeNames);
  // Guards the loop below, which indexes the fixed array by list position.
  MORDWYN_CHECK(names.size() == opcodeNames.size(), "opcode name list has the wrong length");
  for (size_t i = 0; i < names.size(); ++i) {
    opcodeNames[i] = names[i];
    opcodeByName.emplace(names[i], static_cast<int>(i));
  }
  // Searches the member being built and does not call opcodeNumber, which would re-enter the
  // static in opcodeTables during its own initialisation. The set and text-map helpers below go
  // through it, so opcodeByName must be filled before they run.
  const auto num = [this](std::string_view name) {
    auto it = opcodeByName.find(name);
    MORDWYN_CHECK(it != opcodeByName.end(), "unknown opcode name in a built-in table");
    return it->second;
  };
  const auto strSet = [&](std::string_view list) {
    OpcodeSet s;
    for (auto n : splitNames(list)) s.add(num(n));
    return s;
  };
  const auto textMap = [&](std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    OpcodeTextMap m;
    for (const auto& [name, text] : entries) m.set(num(name), text);
    return m;
  };

  auxOpcodes = splitNames(kAuxOpcodes);
  luauKeywords = NameSet(splitNames(kLuauKeywords));

  binaryOps = textMap({{"ADD", "+"}, {"SUB", "-"}, {"MUL", "*"}, {"DIV", "/"}, {"MOD", "%"}, {"POW", "^"}, {"IDIV", "//"}});
  constantBinaryOps = textMap(
      {{"ADDK", "+"}, {"SUBK", "-"}, {"MULK", "*"}, {"DIVK", "/"}, {"MODK", "%"}, {"POWK", "^"}, {"IDIVK", "//"}});
  logicOps = textMap({{"AND", "and"}, {"OR", "or"}});
  logicConstantOps = textMap({{"ANDK", "and"}, {"ORK", "or"}});
  unaryOps = textMap({{"NOT", "not"}, {"MINUS", "-"}, {"LENGTH", "#"}});
  // The JUMPIFNOT forms have no entry, so looking one up gives the empty text.
  comparisonOps = textMap({{"JUMPIFEQ", "=="}, {"JUMPIFLE", "<="}, {"JUMPIFLT", "<"}});
  // Equality reads the same both ways and has no pair, so mirroredComparison returns the empty
  // text for "==".
  mirroredComparisons = {{"<", ">"}, {"<=", ">="}};

  forPrepOps = strSet("FORNPREP FORGPREP FORGPREP_NEXT FORGPREP_INEXT");
  jumpOps = strSet("JUMP JUMPBACK JUMPX");
  ignoredOps = strSet("NOP COVERAGE PREPVARARGS");
  closureOps = strSet("NEWCLOSURE DUPCLOSURE");
  callOps = strSet("CALL CALLFB");
  namecallOps = strSet("NAMECALL NAMECALLUDATA");
  constantLoadOps = strSet("LOADNIL LOADB LOADN LOADK LOADKX");
  // Repeats the members of constantLoadOps and adds to them, so a constant load added there has to
  // be added here too.
  registerLoadOps = strSet("LOADNIL LOADB LOADN LOADK LOADKX GETGLOBAL GETUPVAL GETIMPORT NEWTABLE DUPTABLE");
  truthTestOps = strSet("JUMPIF JUMPIFNOT");
  barrierOps = strSet(
      "FORNPREP FORGPREP FORGPREP_NEXT FORGPREP_INEXT RETURN JUMPBACK FORNLOOP FORGLOOP CLOSEUPVALS "
      "SETGLOBAL SETUPVAL");
  tableStoreOps = strSet("SETTABLE SETTABLEKS SETTABLEN SETUDATAKS");
  for (size_t i = 0; i < opcodeNames.size(); ++i) {
    const std::string_view name = opcodeNames[i];
    // Prefixes sort the opcodes: JUMPIFNOTEQ lands in both testOps and branchOps, JUMPX only in
    // branchOps.
    if (name.starts_with("JUMPIF") || name.starts_with("JUMPXEQK")) testOps.add(static_cast<int>(i));
    if (name.starts_with("JUMP") || name.starts_with("FOR")) branchOps.add(static_cast<int>(i));
    // FASTPCALL lacks the FASTCALL prefix and is therefore named on its own.
    if (name.starts_with("FASTCALL") || name == "FASTPCALL") fastcallOps.add(static_cast<int>(i));
  }

  identifierPattern = compilePattern("^[A-Za-z_][A-Za-z0-9_]*$");
  dottedNamePattern = compilePattern("^[A-Za-z_][A-Za-z0-9_]*(?:\\.[A-Za-z_][A-Za-z0-9_]*)+$");

  for (const auto& p : kPiLiterals) piLiterals.emplace(p.bits, p.text);

  datatypeConstructors = NameSet(splitNames(kDatatypeConstructors));
  o1OnlyOpcodes = strSet(
      "DUPCLOSURE FASTCALL FASTCALL1 FASTCALL2 FASTCALL2K FASTCALL3 FASTPCALL FORGPREP_INEXT FORGPREP_NEXT");
  fastcallBuiltins = NameSet(splitNames(kFastcallBuiltins));

  // Turns the name list into flags by number, so that asking whether an opcode has an AUX word
  // takes one array read.
  for (auto n : auxOpcodes) auxFlags[static_cast<size_t>(num(n))] = true;
}

const OpcodeTables& opcodeTables() {
  // Built once and never destroyed, so that no thread still running at exit
  // can read a destroyed table.
  static const OpcodeTables* const tables = new OpcodeTables();
  return *tables;
}

namespace {
// Builds the tables while the library loads, before any request can run.
// Only a function-local static is touched, so no other static's
// initialisation order matters, and no thread is started.
[[maybe_unused]] const OpcodeTables& loadTimeTables = opcodeTables();
}  // namespace

// The result -1 can go straight into OpcodeSet::contains or OpcodeTextMap::lookup, which treat it
// as absent; OpcodeSet::add has no such test.
int opcodeNumber(std::string_view name) {
  const auto& byName = opcodeTables().opcodeByName;
  auto it = byName.find(name);
  return it == byName.end() ? -1 : it->second;
}

// Repeats the prefix rule that fills testOps, so the two must change together for the name and
// instruction overloads to agree.
bool isTestOp(std::string_view name) { return name.starts_with("JUMPIF") || name.starts_with("JUMPXEQK"); }

std::string_view mirroredComparison(std::string_view op) {
  for (const auto& [from, to] : opcodeTables().mirroredComparisons)
    if (from == op) return to;
  return {};
}

}  // namespace mordwyn::decompiler::bytecode
