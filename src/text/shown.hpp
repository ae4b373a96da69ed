#pragma once
// User text as a message shows it, escaped so that every message stays one line of valid
// UTF-8 whatever the text holds.

#include <string>
#include <string_view>

namespace orvane::text {

// Appends `text` escaped: backslash, tab, LF, CR and NUL as \\ \t \n \r \0; other controls,
// U+007F-U+009F and U+2028/U+2029 as \u{hex}; a byte that is not UTF-8 as \x{hex}; a
// quotation mark as \" when `escape_quotes`.
void append_shown(std::string& out, std::string_view text, bool escape_quotes);

// `text` escaped as above, quotation marks left as they are.
[[nodiscard]] std::string shown(std::string_view text);

}  // namespace orvane::text
