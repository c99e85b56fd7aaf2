// The double-quoted literal form in which messages show a text.
#pragma once

#include <string>
#include <string_view>

namespace mordwyn {

// The text between double quotes, with backslash escapes for quotes,
// backslashes, control characters, invalid bytes and unprintable characters.
std::string quoteLiteral(std::string_view s);

}  // namespace mordwyn
