// Reading the API description text into a RobloxAPIDump.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/types/roblox_api_dump.h"

namespace mordwyn::decompiler::types {
namespace {

// The line reader's buffer: starts at 64 KiB and may grow to 1 MiB; a line
// must fit in it together with its line feed.
constexpr std::size_t lineReadChunk = 64 * 1024;
constexpr std::size_t maxLineBuffer = 1024 * 1024;

std::string_view cutAtFirstBlank(std::string_view text) {
  std::size_t blank = text.find_first_of(" \t");
  return blank == std::string_view::npos ? text : text.substr(0, blank);
}

bool contains(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

// The trimmed text between the first `open` and the first `close`, which must
// come after it; nullopt when either is missing or they are out of order.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close,
                                        std::size_t* closeAt = nullptr) {
  // Both searches start at the beginning of the text, so a close that appears before the open
  // gives nullopt instead of a later match. In "Part.Size: Vector3" the dot is at 4 and ": " at 9,
  // which leaves "Size".
  std::size_t start = text.find(open);
  std::size_t end = text.find(close);
  if (start == std::string_view::npos || end == std::string_view::npos || end < start + open.size()) return {};
  if (closeAt != nullptr) *closeAt = end;
  return trimWhiteSpace(text.substr(start + open.size(), end - start - open.size()));
}

// Builds the description from lines passed in file order, since a member line belongs to the class
// line before it. current_ carries that class between calls, and finish ends the builder's use by
// moving the result out.
class DumpBuilder {
 public:
  void line(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    if (text.empty()) return;
    if (text.starts_with("Class ")) return classLine(text.substr(6));
    if (text.starts_with("Enum ")) return enumLine(text.substr(5));
    // Member lines are dropped when no class is open, which is the case after an enum line or a
    // rejected class line.
    if (current_ == nullptr || text.front() != '\t' || isNonScriptableAPILine(text)) return;
    memberLine(text.substr(1), contains(text, "[Deprecated]"), contains(text, "[Hidden]"));
  }

  // addOwner appends once per line, so overloads of one function repeat the class. Sorting first
  // puts the repeats side by side, as unique needs, and gives the ascending order the owner lists
  // promise.
  RobloxAPIDump finish() {
    for (auto* owners : {&dump_.fieldOwners, &dump_.methodOwners}) {
      for (auto& [name, classes] : *owners) {
        std::sort(classes.begin(), classes.end());
        classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
      }
    }
    // The pointer refers into dump_, which is about to be moved away.
    current_ = nullptr;
    return std::move(dump_);
  }

 private:
  void classLine(std::string_view rest) {
    // Cleared before anything can fail, so the members below a malformed class line are not
    // credited to the previous class.
    current_ = nullptr;
    std::size_t separator = rest.find(" : ");
    if (separator == std::string_view::npos) return;
    std::string_view name = trimWhiteSpace(rest.substr(0, separator));
    // Drops the tags: "Part : FormFactorPart [Tags]" gives the name "Part" and the superclass
    // "FormFactorPart".
    std::string_view super = cutAtFirstBlank(trimWhiteSpace(rest.substr(separator + 3)));
    if (super == "<<<ROOT>>>") super = {};
    // A nameless class could only make "" look like a class name.
    if (name.empty()) return;
    RobloxClassInfo& info = dump_.classes[std::string(name)];
    // A class listed again starts empty, so its later block replaces the members and superclass of
    // the earlier one.
    info = RobloxClassInfo{};
    info.name = name;
    info.superclass = super;
    current_ = &info;
  }

  void enumLine(std::string_view rest) {
    current_ = nullptr;
    std::string_view name = cutAtFirstBlank(trimWhiteSpace(rest));
    if (!name.empty()) dump_.enums.emplace(name);
  }

  // Each branch records the name in allMembers before looking at the type, so an unusable type
  // costs only the typed entry. The class name written in the line is not used; the member goes to
  // current_.
  void memberLine(std::string_view member, bool deprecated, bool hidden) {
    const bool owns = !deprecated && !hidden;
    if (member.starts_with("Property ")) {
      std::size_t colon = 0;
      auto name = between(member.substr(9), ".", ": ", &colon);
      if (!name || name->empty()) return;
      current_->allMembers.emplace(*name);
      // For "BasePart.Anchored: boolean" colon is 17, and adding 9 for "Property " and 2 for ": "
      // gives 28, where "boolean" begins.
      if (auto type = parseAPIDumpType(member.substr(9 + colon + 2))) store(current_->properties, *name, *type, deprecated);
      if (owns) addOwner(dump_.fieldOwners, *name);
    } else if (member.starts_with("Event ") || member.starts_with("Callback ")) {
      const bool event = member.front() == 'E';
      auto name = between(member.substr(event ? 6 : 9), ".", "(");
      if (!name || name->empty()) return;
      current_->allMembers.emplace(*name);
      // Neither kind has type text to parse: an event always gets the signal type and a callback
      // the function type.
      current_->properties.insert_or_assign(std::string(*name), event ? InferredType{TypeKind::Named, false, "RBXScriptSignal"}
                                                                      : InferredType{TypeKind::Function, false, ""});
      if (owns) addOwner(dump_.fieldOwners, *name);
    } else if (member.starts_with("Function ")) {
      std::string_view rest = member.substr(9);
      std::size_t paren = 0;
      auto name = between(rest, ":", "(", &paren);
      if (!name || name->empty()) return;
      current_->allMembers.emplace(*name);
      // The search begins at the parameter list, and the 5 skips ") -> ". A function without a
      // result keeps its allMembers and owner entries but gets no result type.
      if (std::size_t arrow = rest.find(") -> ", paren); arrow != std::string_view::npos) {
        if (auto type = parseAPIDumpType(rest.substr(arrow + 5))) store(current_->methods, *name, *type, deprecated);
      }
      if (owns) addOwner(dump_.methodOwners, *name);
    }
  }

  // A deprecated line never replaces an earlier entry; any other line does.
  static void store(TextKeyedMap<InferredType>& table, std::string_view name, const InferredType& type,
                    bool deprecated) {
    if (deprecated)
      table.emplace(std::string(name), type);
    else
      table.insert_or_assign(std::string(name), type);
  }

  void addOwner(TextKeyedMap<std::vector<std::string>>& owners, std::string_view member) {
    // Looking up by view first avoids building a string key for a name that is already indexed.
    auto it = owners.find(member);
    if (it == owners.end()) it = owners.emplace(std::string(member), std::vector<std::string>{}).first;
    it->second.push_back(current_->name);
  }

  RobloxAPIDump dump_;
  RobloxClassInfo* current_ = nullptr;  // nodes of Classes stay put while it grows
};

Error lineTooLong() { return Error::generic("API description line longer than 1 MiB"); }

}  // namespace

// Reads the type at the start of the text and ignores what follows its first blank, such as tags.
// Tables are handled before that cut because their text contains blanks itself.
std::optional<InferredType> parseAPIDumpType(std::string_view typeText) {
  std::string_view text = trimWhiteSpace(typeText);
  if (text.empty() || text.starts_with("()") || text.starts_with("...any")) return {};
  if (text.starts_with("{ ") || text.starts_with("{[")) {
    std::size_t close = text.find('}');
    if (close == std::string_view::npos) return {};
    // Element types are dropped, and only a question mark directly after the brace counts. "{
    // Instance }?" has its brace at 11 and the mark at 12, so it is an optional table.
    const bool optional = close + 1 < text.size() && text[close + 1] == '?';
    return InferredType{TypeKind::Table, optional, ""};
  }
  std::string_view name = cutAtFirstBlank(text);
  bool optional = false;
  // Stripped before the names are compared, so "int?" becomes an optional number and "any?" gives
  // no type, just like "any".
  if (name.ends_with('?')) {
    name.remove_suffix(1);
    optional = true;
  }
  if (name.empty() || name == "any" || name == "unknown" || name == "void" || isRobloxEngineOnlyType(name)) return {};
  if (name == "int" || name == "float" || name == "int64" || name == "double" || name == "number")
    return InferredType{TypeKind::Number, optional, ""};
  if (name == "string") return InferredType{TypeKind::String, optional, ""};
  if (name == "boolean") return InferredType{TypeKind::Boolean, optional, ""};
  if (name == "Function") return InferredType{TypeKind::Function, optional, ""};
  if (name.starts_with("Enum.")) {
    if (!bytecode::isIdentifier(name.substr(5))) return {};
    return InferredType{TypeKind::Named, optional, std::string(name)};
  }
  if (!bytecode::isIdentifier(name)) return {};
  return InferredType{TypeKind::Named, optional, std::string(name)};
}

// The markers are searched for anywhere in the line. The CoreScript literal is written in two
// pieces because a hex escape takes every hex digit after it, and C is one.
bool isNonScriptableAPILine(std::string_view line) {
  // The markers are a lock (U+1F512) or a construction sign (U+1F6A7) before the level's name.
  static constexpr std::array<std::string_view, 6> markers = {
      "[NotScriptable]",
      "\xF0\x9F\x94\x92RobloxEngine",
      "\xF0\x9F\x94\x92RobloxScript",
      "\xF0\x9F\x94\x92" "CoreScript",
      "\xF0\x9F\x94\x92LocalUser",
      "\xF0\x9F\x9A\xA7InternalTest",
  };
  return std::any_of(markers.begin(), markers.end(), [&](std::string_view m) { return contains(line, m); });
}

// Splits the pieces into lines whatever their boundaries, carrying an unfinished line over in
// pending. An error from the reader, or a line that is too long, discards everything built so far.
Result<RobloxAPIDump> parseRobloxAPIDump(const APIDumpReader& read) {
  DumpBuilder builder;
  std::vector<char> chunk(lineReadChunk);
  std::string pending;  // the start of a line that the last chunk cut off
  for (;;) {
    MORDWYN_ASSIGN_OR_RETURN(std::size_t got, read(std::span<char>(chunk)));
    if (got == 0) break;
    // Must come before the view is made, which would otherwise reach beyond the chunk.
    if (got > chunk.size()) throw InternalFault("API description reader wrote past its buffer");
    std::string_view data(chunk.data(), got);
    while (!data.empty()) {
      std::size_t feed = data.find('\n');
      std::string_view piece = data.substr(0, feed);
      // Equality fails too, because the line feed needs a byte: 1,048,575 bytes of text still fit,
      // 1,048,576 do not. Testing before the append also keeps pending below the limit when no
      // line feed ever comes.
      if (pending.size() + piece.size() >= maxLineBuffer) return lineTooLong();
      if (feed == std::string_view::npos) {
        pending.append(piece);
        break;
      }
      // A line that lies whole within the chunk is passed on without a copy. The builder must copy
      // whatever it keeps, because the next read overwrites the chunk.
      if (pending.empty()) {
        builder.line(piece);
      } else {
        pending.append(piece);
        builder.line(pending);
        pending.clear();
      }
      data.remove_prefix(feed + 1);
    }
  }
  // The last line may end without a line feed.
  if (!pending.empty()) builder.line(pending);
  return builder.finish();
}

Result<RobloxAPIDump> parseRobloxAPIDump(std::string_view text) {
  // Each call consumes the front of the local view, so the lambda has to hold it by reference. A
  // text of 70,000 bytes arrives as 65,536, then 4,464, then 0, which ends the loop.
  return parseRobloxAPIDump([&text](std::span<char> into) -> Result<std::size_t> {
    std::size_t n = std::min(into.size(), text.size());
    std::memcpy(into.data(), text.data(), n);
    text.remove_prefix(n);
    return n;
  });
}

}  // namespace mordwyn::decompiler::types
