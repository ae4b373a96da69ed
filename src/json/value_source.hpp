/*
 * Walks an already parsed Value tree in place, one pull at a time. pending_ points at the value
 * that the next read or begin call concerns, and open_ is a stack with the next child's index for
 * each container being walked. The begin calls push an entry; next_element and next_key move
 * pending_ to a child, or pop the entry once none is left. A reader therefore pulls until more is
 * false, and finishes an inner container before going on with the outer one.
 */
#pragma once
// The typed readers' view of an already parsed value (a page command's arguments): the same
// pulls as TextSource, so one reader serves both. Object members come in ascending byte order
// of their keys, and messages carry no position.

#include <string>
#include <string_view>
#include <vector>

#include "json/number.hpp"
#include "json/token.hpp"
#include "json/value.hpp"

namespace orvane::json {

class ValueSource {
 public:
  static constexpr bool kFromText = false;

  // Only the address is kept, so root must outlive this source.
  explicit ValueSource(const Value& root) : pending_(&root) {}

  [[nodiscard]] Token peek() const;
  // Answers true whatever the pending kind is; a reader learns the kind from peek() first.
  [[nodiscard]] bool read_null() { return true; }
  [[nodiscard]] bool read_bool(bool& out) {
    out = pending_->as_bool();
    return true;
  }
  [[nodiscard]] bool read_number(Number& out) const;
  [[nodiscard]] bool read_string(std::string_view& out) {
    out = pending_->as_string();
    return true;
  }

  [[nodiscard]] bool begin_array() {
    open_.push_back({pending_, 0});
    return true;
  }
  [[nodiscard]] bool next_element(bool& more);
  [[nodiscard]] bool begin_object() {
    open_.push_back({pending_, 0});
    return true;
  }
  [[nodiscard]] bool next_key(bool& more, std::string_view& key);
  [[nodiscard]] bool colon() { return true; }
  // The number of members of the pending object (a value knows it before reading them).
  std::size_t object_size() const { return pending_->as_object().size(); }

  // Nothing to consume: the next next_element or next_key goes on from the index in open_, whether
  // or not this value was read.
  [[nodiscard]] bool skip() { return true; }

  bool fail(std::string message) {
    // The first message stays, so failures reported further out do not overwrite it.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool fail_at_next(std::string message) { return fail(std::move(message)); }
  const std::string& error() const { return error_; }

 private:
  struct Open {
    const Value* container;
    std::size_t next;
  };
  const Value* pending_;
  std::vector<Open> open_;
  std::string error_;
};

inline Token ValueSource::peek() const {
  switch (pending_->kind()) {
    case Kind::Null: return Token::Null;
    case Kind::Bool: return pending_->as_bool() ? Token::True : Token::False;
    case Kind::Integer:
    case Kind::Double: return Token::Number;
    case Kind::String: return Token::String;
    case Kind::Array: return Token::Array;
    case Kind::Object: return Token::Object;
  }
  return Token::Error;
}

// Only the member of out that matches its kind is set: -5 goes to out.i, 5 to out.u.
inline bool ValueSource::read_number(Number& out) const {
  if (pending_->kind() == Kind::Double) {
    out.kind = Number::Kind::Double;
    out.d = pending_->as_double();
  } else if (pending_->is_negative_integer()) {
    out.kind = Number::Kind::Negative;
    out.i = pending_->as_negative();
  } else {
    out.kind = Number::Kind::Unsigned;
    out.u = pending_->as_unsigned();
  }
  return true;
}

inline bool ValueSource::next_element(bool& more) {
  Open& top = open_.back();
  const Array& items = top.container->as_array();
  more = top.next < items.size();
  if (more) {
    pending_ = &items[top.next++];
  } else {
    open_.pop_back();
  }
  return true;
}

inline bool ValueSource::next_key(bool& more, std::string_view& key) {
  Open& top = open_.back();
  const Object& members = top.container->as_object();
  more = top.next < members.size();
  if (more) {
    // The index moves on before the member is read, so a nested walk can push its own level
    // without this one losing its place.
    const Member& m = members[top.next++];
    key = m.first;
    pending_ = &m.second;
  } else {
    open_.pop_back();
  }
  return true;
}

}  // namespace orvane::json
