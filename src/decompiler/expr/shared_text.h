// SharedText: an immutable string shared between copies.
//
// Expression values are copied many times while a function is emitted (every
// pending register, every operand, every condition leaf holds one), and their
// texts grow with the expressions they spell. Copying a SharedText copies one
// reference, never the characters. The empty text holds no allocation at all.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace mordwyn::decompiler::expr {

class SharedText {
 public:
  SharedText() = default;
  // A string handed over moves into the shared buffer; one that is only
  // lent is copied once.
  SharedText(std::string&& s) {  // NOLINT: implicit on purpose, the field reads like a string
    if (!s.empty()) p_ = std::make_shared<const std::string>(std::move(s));
  }
  SharedText(const std::string& s) {  // NOLINT: implicit on purpose
    if (!s.empty()) p_ = std::make_shared<const std::string>(s);
  }
  SharedText(std::string_view s) : SharedText(std::string(s)) {}
  SharedText(const char* s) : SharedText(std::string(s)) {}

  const std::string& str() const { return p_ ? *p_ : empty_(); }
  operator const std::string&() const { return str(); }  // NOLINT
  operator std::string_view() const { return str(); }    // NOLINT
  std::string_view view() const { return str(); }

  std::size_t size() const { return p_ ? p_->size() : 0; }
  std::size_t length() const { return size(); }
  bool empty() const { return !p_; }
  const char* data() const { return str().data(); }
  char operator[](std::size_t i) const { return str()[i]; }
  char front() const { return str().front(); }
  char back() const { return str().back(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }

  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool starts_with(char c) const { return view().starts_with(c); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }
  bool ends_with(char c) const { return view().ends_with(c); }
  bool contains(std::string_view s) const { return view().find(s) != std::string_view::npos; }
  bool contains(char c) const { return view().find(c) != std::string_view::npos; }
  std::size_t find(std::string_view s, std::size_t pos = 0) const { return view().find(s, pos); }
  std::size_t find(char c, std::size_t pos = 0) const { return view().find(c, pos); }
  std::size_t rfind(std::string_view s, std::size_t pos = std::string_view::npos) const {
    return view().rfind(s, pos);
  }
  std::size_t rfind(char c, std::size_t pos = std::string_view::npos) const { return view().rfind(c, pos); }
  std::string substr(std::size_t pos, std::size_t n = std::string::npos) const { return str().substr(pos, n); }

  // True when both texts share one buffer (or are both empty): a cheap identity test.
  bool sameBuffer(const SharedText& o) const { return p_ == o.p_; }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.p_ == b.p_ || a.view() == b.view();
  }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.view() == b; }

  friend std::string operator+(const SharedText& a, std::string_view b) { return cat_(a.view(), b); }
  friend std::string operator+(std::string_view a, const SharedText& b) { return cat_(a, b.view()); }
  friend std::string operator+(const SharedText& a, const std::string& b) { return cat_(a.view(), b); }
  friend std::string operator+(const std::string& a, const SharedText& b) { return cat_(a, b.view()); }
  friend std::string operator+(const SharedText& a, const char* b) { return cat_(a.view(), b); }
  friend std::string operator+(const char* a, const SharedText& b) { return cat_(a, b.view()); }
  friend std::string operator+(const SharedText& a, const SharedText& b) { return cat_(a.view(), b.view()); }
  friend std::string operator+(const SharedText& a, char b) { return cat_(a.view(), std::string_view(&b, 1)); }
  friend std::string operator+(char a, const SharedText& b) { return cat_(std::string_view(&a, 1), b.view()); }

  friend std::ostream& operator<<(std::ostream& os, const SharedText& t) { return os << t.view(); }

 private:
  static const std::string& empty_() {
    static const std::string e;
    return e;
  }
  static std::string cat_(std::string_view a, std::string_view b) {
    std::string r;
    r.reserve(a.size() + b.size());
    r.append(a);
    r.append(b);
    return r;
  }
  std::shared_ptr<const std::string> p_;
};

}  // namespace mordwyn::decompiler::expr
