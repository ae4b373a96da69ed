#pragma once
// Reading a command's named arguments from the page's JSON object, with the errors the page
// shows: "Command “CMD”: argument “KEY” is missing" or "Command “CMD”: argument “KEY”: " and
// the JSON reader's message (no position: the arguments were parsed already).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/io.hpp"
#include "contracts/preferences.hpp"
#include "json/codec.hpp"
#include "json/value.hpp"
#include "text/expected.hpp"

namespace orvane::app {

class Arguments {
 public:
  Arguments(std::string_view command, const json::Value& object)
      : command_(command), object_(object) {}

  // A required argument.
  template <class T>
  [[nodiscard]] std::expected<T, std::string> get(std::string_view key) const {
    const json::Value* value = object_.find(key);
    if (value == nullptr) return std::unexpected(missing(key));
    return read<T>(key, *value);
  }

  // An optional argument: absent and null read as none.
  template <class T>
  [[nodiscard]] std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    const json::Value* value = object_.find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    ORVANE_TRY(read_value, read<T>(key, *value));
    return std::optional<T>(std::move(*read_value));
  }

  [[nodiscard]] std::string missing(std::string_view key) const;
  [[nodiscard]] std::string invalid(std::string_view key, std::string_view message) const;

 private:
  template <class T>
  std::expected<T, std::string> read(std::string_view key, const json::Value& value) const {
    if constexpr (std::is_same_v<T, contracts::Preferences> ||
                  std::is_same_v<T, contracts::Operation>) {
      auto record = contracts::from_value<T>(value);
      if (!record) return std::unexpected(invalid(key, record.error()));
      return record;
    } else {
      json::ValueSource source(value);
      T out{};
      if (!json::Codec<T>::read(source, out)) return std::unexpected(invalid(key, source.error()));
      return out;
    }
  }

  std::string_view command_;
  const json::Value& object_;
};

}  // namespace orvane::app
