#pragma once
// A strict, single forward pass over JSON text. Typed readers and the value parser pull from
// it token by token; the first problem in document order ends the read, and the message then
// carries the line and column of the last byte read.
//
// Positions: lines count from 1 and end at LF; the column is the number of bytes of that
// line up to and including the last byte read (0 when none).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "json/number.hpp"
#include "json/token.hpp"

namespace orvane::json {

inline constexpr int kMaxDepth = 128;

class TextSource {
 public:
  static constexpr bool kFromText = true;

  explicit TextSource(std::string_view text) : text_(text) {}

  // Skips blanks and tells what value starts here; at the end of the text or at a byte that
  // cannot start a value, records the error and answers Token::Error.
  [[nodiscard]] Token peek();

  // Each reads the value peek() announced.
  [[nodiscard]] bool read_null();
  [[nodiscard]] bool read_bool(bool& out);
  [[nodiscard]] bool read_number(Number& out);
  // The view stays valid until the next read from this source.
  [[nodiscard]] bool read_string(std::string_view& out);

  // Containers. After begin_*, call next_* until `more` is false (the closing bracket is then
  // consumed); after each key, colon() before the member's value.
  [[nodiscard]] bool begin_array();
  [[nodiscard]] bool next_element(bool& more);
  [[nodiscard]] bool begin_object();
  [[nodiscard]] bool next_key(bool& more, std::string_view& key);
  [[nodiscard]] bool colon();

  // Reads past one whole value, checking it as strictly as any other read.
  [[nodiscard]] bool skip();
  // Only blanks may follow the document.
  [[nodiscard]] bool finish();

  // Records an error at the last byte read, or at the byte about to be read (an offending
  // byte, an opening bracket of the wrong kind). Both answer false.
  bool fail(std::string message);
  bool fail_at_next(std::string message);

  bool failed() const { return failed_; }
  // The message with " at line L column C".
  std::string error() const;

 private:
  bool scan_string(std::string_view* out);
  bool scan_escape(std::string& into);
  bool scan_number(Number* out);
  bool scan_literal(std::string_view word);
  bool enter(bool is_object);
  bool close(bool& more);
  void skip_blanks();
  bool at_end() const { return pos_ >= text_.size(); }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Per open container: whether it is an object, and whether its first entry is still due.
  std::array<bool, kMaxDepth + 1> is_object_{};
  std::array<bool, kMaxDepth + 1> first_{};
  std::string scratch_;
  bool failed_ = false;
  std::size_t error_end_ = 0;
  std::string error_;
};

// Checks that `text` is one JSON document (syntax, UTF-8, escapes, numbers, depth) without
// building anything: the lower bound of every read. Empty on success, else the message.
std::string scan(std::string_view text);

}  // namespace orvane::json
