/*
 * Builds the two error texts that the header's templates return, missing() for an absent key and
 * invalid() for a value that cannot be read as the requested type.
 */
#include "app/arguments.hpp"

namespace orvane::app {

std::string Arguments::missing(std::string_view key) const {
  std::string text = "Command \u201c";
  text += command_;
  text += "\u201d: argument \u201c";
  text += key;
  text += "\u201d is missing";
  return text;
}

std::string Arguments::invalid(std::string_view key, std::string_view message) const {
  std::string text = "Command \u201c";
  text += command_;
  text += "\u201d: argument \u201c";
  text += key;
  text += "\u201d: ";
  text += message;
  return text;
}

}  // namespace orvane::app
