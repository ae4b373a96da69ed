#pragma once
// Writes JSON text, compact (no blanks at all) or indented by two spaces per level with
// ": " after keys, one member or element per line and [] / {} for empty containers. No line
// feed ends the text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace orvane::json {

class Writer {
 public:
  Writer(std::string& out, bool indented) : out_(out), indented_(indented) {}

  void null();
  void boolean(bool b);
  void integer(std::uint64_t u);
  void integer(std::int64_t i);
  void number(double d);  // must be finite
  void string(std::string_view s);

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

 private:
  void before_value();
  void new_line();

  std::string& out_;
  bool indented_;
  struct Level {
    bool is_array;
    bool empty;
  };
  std::vector<Level> levels_;
};

// Text escaped as JSON requires: \" \\ \b \f \n \r \t, other controls as \u00xx, the rest as
// UTF-8 bytes.
void append_escaped(std::string& out, std::string_view s);

void write(Writer& w, const Value& v);
[[nodiscard]] std::string write_compact(const Value& v);
[[nodiscard]] std::string write_indented(const Value& v);

}  // namespace orvane::json
