// Passing text views to RE2 and reading its captures back as views.
#pragma once

#include <re2/re2.h>

#include <string_view>

namespace mordwyn::decompiler::passes::detail {

inline re2::StringPiece piece(std::string_view text) { return re2::StringPiece(text.data(), text.size()); }
inline std::string_view view(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

}  // namespace mordwyn::decompiler::passes::detail
