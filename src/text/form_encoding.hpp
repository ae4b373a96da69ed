#pragma once
// application/x-www-form-urlencoded, as web forms and OAuth endpoints read it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::text {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Letters, digits and "*-._" stay, a space becomes "+", every other byte "%XX" in upper-case
// hexadecimal.
[[nodiscard]] std::string form_encode(std::string_view text);
// name=value pairs joined by "&", both sides encoded.
[[nodiscard]] std::string form_body(const FormFields& fields);

}  // namespace orvane::text
