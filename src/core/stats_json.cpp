/*
 * Builds a JSON object whose keys keep their insertion order, dumps it without whitespace and then
 * rewrites the finished text for embedding in markup. The Stats overload just unpacks its fields
 * into the four-argument one, which does the work. JSON exceptions raised by the dump come back as
 * an error Result.
 */
#include "core/stats_json.h"

#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace mordwyn::core {
namespace {

// The escapes that keep the text safe inside HTML and JavaScript. These
// characters occur only inside strings, so the whole text can be rewritten.
std::string escapeHtmlSensitive(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      // Reached for the bytes E2 80 A8 (U+2028) or E2 80 A9 (U+2029); i moves two further because
      // the escape replaces all three bytes.
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<std::string> marshalStats(std::int64_t fallbackCount, std::int64_t removedBytecodeProperties,
                                 std::int64_t decompiledCount,
                                 const std::vector<reconstruction::DecompileFailure>& failures) {
  using Json = nlohmann::ordered_json;
  Json stats = Json::object();
  stats["decompiledCount"] = decompiledCount;
  stats["fallbackCount"] = fallbackCount;
  stats["removedBytecodeProperties"] = removedBytecodeProperties;
  Json list = Json::array();
  for (const auto& f : failures) {
    Json entry = Json::object();
    entry["classId"] = f.classID;
    entry["instanceIndex"] = f.instanceIndex;
    // The strict dump below throws on invalid UTF-8, so bad bytes are replaced first.
    entry["reason"] = replaceInvalidUtf8Bytes(f.reason);
    list.push_back(std::move(entry));
  }
  stats["decompileFailures"] = std::move(list);
  try {
    // ASCII escaping is off, so U+2028 and U+2029 leave the dump as raw bytes for the escape pass
    // to find.
    return escapeHtmlSensitive(stats.dump(-1, ' ', false, Json::error_handler_t::strict));
  } catch (const Json::exception& e) {
    return Error::generic(e.what());
  }
}

Result<std::string> marshalStats(const reconstruction::Stats& stats) {
  return marshalStats(stats.fallbackCount, stats.removedBytecodeProperties, stats.decompiledCount,
                      stats.decompileFailures);
}

}  // namespace mordwyn::core
