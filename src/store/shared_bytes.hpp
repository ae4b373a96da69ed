#pragma once
// A file's content that never changes once made, shared without copying between a load, the
// file cache and a commit: every operation reads about as many bytes as the folder holds, and
// copying them again at each step would cost more than reading them.

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::store {

class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedBytes(std::string_view text) : SharedBytes(std::string(text)) {}
  SharedBytes(const char* text) : SharedBytes(std::string(text)) {}

  const std::string& str() const { return text_ ? *text_ : none(); }
  operator std::string_view() const { return str(); }
  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }

  // Two values made from the same bytes are equal without a look at them.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  template <class Text>
    requires(std::convertible_to<const Text&, std::string_view> &&
             !std::same_as<Text, SharedBytes>)
  friend bool operator==(const SharedBytes& a, const Text& b) {
    return a.str() == std::string_view(b);
  }

 private:
  static const std::string& none() {
    static const std::string none;
    return none;
  }

  std::shared_ptr<const std::string> text_;
};

}  // namespace orvane::store
