#pragma once
// The store's names for the operating-system seam, which lives below it in system/env.hpp.

#include "system/env.hpp"

namespace orvane::store {

using system::Clock;
using system::Descriptor;
using system::Env;
using system::Errno;
using system::FileSystem;
using system::Processes;
using system::RenameMode;
using system::system_text;

}  // namespace orvane::store
