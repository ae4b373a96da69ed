/*
 * Turns a kind-tagged JSON object into the matching Operation alternative. from_value finds the
 * tag's position in kKinds, strips the tag and calls the reader at the same position in kReaders.
 * Names, alternatives and readers are tied by position alone, so a new or moved kind must take the
 * same place in the variant and in kKinds. Failures come back as error texts.
 */
#include <array>
#include <utility>

#include "contracts/io.hpp"
#include "contracts/schema.hpp"
#include "text/expected.hpp"

namespace orvane::contracts {

namespace {

// JSON names of the kinds, in the order of the Operation alternatives.
constexpr std::array<std::string_view, std::variant_size_v<Operation>> kKinds = {
    "set_task",     "set_subtask", "rename_task", "archive_task", "start_timer",
    "save_spaces",  "reset_starter", "stop_timer", "settle_timer", "log_sleep",
    "start_plan",   "stop_plan",   "clear_sleep", "save_settings"};

template <class T>
concept HasMembers = requires { json::Record<T>::fields; };

using Reader = std::expected<Operation, std::string> (*)(const json::Value& members);

template <std::size_t I>
std::expected<Operation, std::string> read_kind(const json::Value& members) {
  using Kind = std::variant_alternative_t<I, Operation>;
  if constexpr (HasMembers<Kind>) {
    ORVANE_TRY(read, json::read_value<Kind>(members));
    // Picks the alternative by position, not by type, so it would stay right even if two kinds
    // shared a type.
    return Operation(std::in_place_index<I>, std::move(*read));
  } else {
    // Kinds without members ignore whatever else the object holds.
    (void)members;
    return Operation(std::in_place_index<I>);
  }
}

// Expands to read_kind<0>, read_kind<1> and so on, so "set_subtask", at index 1 of kKinds, is read
// as alternative 1.
template <std::size_t... I>
constexpr std::array<Reader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_kind<I>...};
}

constexpr auto kReaders = make_readers(std::make_index_sequence<std::variant_size_v<Operation>>{});

// Wraps the value in a source only to get the json code's own wording for a type error; the
// message is then taken from the source.
std::unexpected<std::string> refuse_type(const json::Value& found, std::string_view expected) {
  json::ValueSource src(found);
  (void)json::fail_invalid_type(src, expected);
  return std::unexpected(src.error());
}

}  // namespace

template <>
std::expected<Operation, std::string> from_value<Operation>(const json::Value& value) {
  if (value.kind() != json::Kind::Object) {
    return refuse_type(value, "internally tagged enum Operation");
  }
  const json::Value* kind = value.find("kind");
  if (kind == nullptr) return std::unexpected(json::missing_field("kind"));
  if (kind->kind() != json::Kind::String) return refuse_type(*kind, "variant identifier");

  const std::string& name = kind->as_string();
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i] != name) continue;
    json::Object members;
    for (const auto& member : value.as_object()) {
      // The tag is left out so that the kind's reader sees only its own members; the others are
      // copied in their existing order.
      if (member.first != "kind") members.push_back(member);
    }
    return kReaders[i](json::Value(std::move(members)));
  }
  return std::unexpected(json::unknown_variant(name, kKinds));
}

}  // namespace orvane::contracts
