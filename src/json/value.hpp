#pragma once
// An in-memory JSON value. Objects keep their members in ascending byte order of their keys
// (a repeated key keeps its later value), so two values compare equal exactly when they hold
// the same data. Integers are held exactly from -2^63 to 2^64-1 and never equal a double.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

enum class Kind : std::uint8_t { Null, Bool, Integer, Double, String, Array, Object };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        data_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    data_ = static_cast<std::uint64_t>(i);
  }
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  // Sorts the members by key; of members with equal keys the last one stays.
  Value(Object o);

  [[nodiscard]] Kind kind() const noexcept;
  bool is_null() const noexcept { return kind() == Kind::Null; }

  // Accessors for the kind the caller has checked.
  bool as_bool() const { return std::get<bool>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Array& as_array() { return std::get<Array>(data_); }

  // An integer value: negative ones are held as int64, the others as uint64.
  bool is_negative_integer() const noexcept { return data_.index() == 2; }
  std::int64_t as_negative() const { return std::get<std::int64_t>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }

  // The member under `key`, or null when there is none (objects only).
  [[nodiscard]] const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      data_;
};

// Puts members into key order, the last of equal keys winning; used by the parser too.
void normalise_members(Object& members);

}  // namespace orvane::json
