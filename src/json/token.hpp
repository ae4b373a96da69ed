#pragma once

#include <cstdint>

namespace orvane::json {

// What kind of value comes next in a source; Error when none can (the source holds why).
enum class Token : std::uint8_t { Null, True, False, Number, String, Array, Object, Error };

}  // namespace orvane::json
