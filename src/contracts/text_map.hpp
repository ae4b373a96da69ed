#pragma once
// Maps keyed by text, kept in ascending byte order of their keys (std::string compares bytes
// as unsigned char), which is the order every data file writes them in.

#include <map>
#include <string>

namespace orvane::contracts {

template <class V>
using TextMap = std::map<std::string, V, std::less<>>;

}  // namespace orvane::contracts
