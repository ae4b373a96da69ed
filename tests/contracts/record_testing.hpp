#pragma once
// Shared by the record tests: read a record from JSON text or from an already parsed value and
// reduce the outcome to its error text, so that tables can state every message verbatim.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "contracts/io.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace orvane::record_testing {

// What an outcome helper answers when the read succeeded; no reader message looks like it.
inline const std::string kRead = "(read)";

// The parsed value of a fixture; a fixture that is no JSON fails the calling test.
inline json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  if (!value) {
    ADD_FAILURE() << "fixture is not JSON: " << value.error() << "\n" << text;
    return {};
  }
  return *value;
}

template <class R>
std::string text_outcome(std::string_view text) {
  auto read = contracts::from_text<R>(text);
  return read ? kRead : read.error();
}

template <class R>
std::string value_outcome(std::string_view text) {
  auto read = contracts::from_value<R>(parsed(text));
  return read ? kRead : read.error();
}

template <class R>
R read_text(std::string_view text) {
  auto read = contracts::from_text<R>(text);
  if (!read) {
    ADD_FAILURE() << "text refused: " << read.error() << "\n" << text;
    return R{};
  }
  return *read;
}

template <class R>
R read_value(std::string_view text) {
  auto read = contracts::from_value<R>(parsed(text));
  if (!read) {
    ADD_FAILURE() << "value refused: " << read.error() << "\n" << text;
    return R{};
  }
  return *read;
}

// Records are compared through their compact text, which a failure shows legibly.
template <class R>
void expect_same(const R& actual, const R& expected) {
  EXPECT_TRUE(actual == expected) << "actual:   " << contracts::write_compact(actual)
                                  << "\nexpected: " << contracts::write_compact(expected);
}

// Reads `text` both ways, expects the two records to agree, and answers the one from text.
template <class R>
R read_both(std::string_view text) {
  R from_text = read_text<R>(text);
  expect_same(read_value<R>(text), from_text);
  return from_text;
}

// A refusal that is the same from text and from a parsed value, except that from text the
// message ends with " at " and the position.
struct Refusal {
  std::string name;
  std::string input;
  std::string message;
  std::string at;  // "line L column C"
};

template <class R>
void expect_refused(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.input);
    EXPECT_EQ(text_outcome<R>(c.input), c.message + " at " + c.at);
    EXPECT_EQ(value_outcome<R>(c.input), c.message);
  }
}

// The keys of an in-memory object in the order it holds them.
inline std::vector<std::string> member_keys(const json::Value& value) {
  std::vector<std::string> keys;
  for (const auto& member : value.as_object()) keys.push_back(member.first);
  return keys;
}

}  // namespace orvane::record_testing
