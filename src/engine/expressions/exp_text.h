#pragma once
// TExpText: the source text of an expression node, kept for messages.
//
// An operator node's text spans the texts of its operands, so copying it
// into every node would make a chain of n terms (a OR b OR ...) cost n
// squared bytes to parse, to clone and to evaluate. A node's text is
// therefore either a slice of the one shared copy of the expression's text
// (what the parser gives), or a short text of its own (constants the
// engine makes). Copying either costs the same whatever the length.
//
// Immutable once made; a copy may be read by any thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace telvora::engine {

class TExpText {
 public:
  TExpText() = default;
  TExpText(std::string own) : own_(std::move(own)) {}  // NOLINT: a text of its own
  TExpText(const char* own) : own_(own) {}              // NOLINT
  // A slice [start, start + length) of the shared source text.
  TExpText(std::shared_ptr<const std::string> source, std::size_t start, std::size_t length)
      : source_(std::move(source)), start_(start), length_(length) {}

  std::string_view view() const {
    return source_ ? std::string_view(*source_).substr(start_, length_) : std::string_view(own_);
  }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  bool empty() const { return view().empty(); }

  friend bool operator==(const TExpText& a, std::string_view b) { return a.view() == b; }

 private:
  std::shared_ptr<const std::string> source_;
  std::size_t start_ = 0;
  std::size_t length_ = 0;
  std::string own_;
};

}  // namespace telvora::engine
