#pragma once
// Maps keyed by text, kept in ascending byte order of their keys (std::string compares bytes
// as unsigned char), which is the order every data file writes them in.
//
// A copy shares its entries with the original until either is changed (copy on write): the
// store hands the same large logs and ledgers to every load and snapshot, and an operation
// copies only the maps it changes. Reading through a const map never copies; anything that
// can change entries (operator[], non-const iteration or lookup, insertion, erasure) first
// makes this map's entries its own.

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::contracts {

template <class V>
class TextMap {
 public:
  using Map = std::map<std::string, V, std::less<>>;
  using key_type = typename Map::key_type;
  using mapped_type = typename Map::mapped_type;
  using value_type = typename Map::value_type;
  using size_type = typename Map::size_type;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;
  using reverse_iterator = typename Map::reverse_iterator;
  using const_reverse_iterator = typename Map::const_reverse_iterator;
  using node_type = typename Map::node_type;

  TextMap() = default;
  // A copy shares the entries; it does not share the record of changed keys (below).
  TextMap(const TextMap& other) : entries_(other.entries_) {}
  TextMap(TextMap&&) noexcept = default;
  TextMap& operator=(const TextMap& other) {
    entries_ = other.entries_;
    changed_.reset();
    return *this;
  }
  TextMap& operator=(TextMap&&) noexcept = default;
  TextMap(std::initializer_list<value_type> entries)
      : entries_(std::make_shared<Map>(entries)) {}
  template <class It>
  TextMap(It first, It last) : entries_(std::make_shared<Map>(first, last)) {}

  // Reading.
  const Map& view() const { return entries_ ? *entries_ : empty_map(); }
  const_iterator begin() const { return view().begin(); }
  const_iterator end() const { return view().end(); }
  const_iterator cbegin() const { return view().begin(); }
  const_iterator cend() const { return view().end(); }
  const_reverse_iterator rbegin() const { return view().rbegin(); }
  const_reverse_iterator rend() const { return view().rend(); }
  bool empty() const { return view().empty(); }
  size_type size() const { return view().size(); }
  template <class K>
  const_iterator find(const K& key) const { return view().find(key); }
  template <class K>
  bool contains(const K& key) const { return view().contains(key); }
  template <class K>
  size_type count(const K& key) const { return view().count(key); }
  template <class K>
  const V& at(const K& key) const {
    auto it = view().find(key);
    if (it == view().end()) throw std::out_of_range("TextMap::at");
    return it->second;
  }

  // Changing: each first makes the entries this map's own. A change through the map itself
  // names no key, so after it the changed keys are no longer known.
  Map& edit() {
    changed_.reset();
    return own();
  }
  // Makes the entries this map's own as a change does, copying them into `spare`: entries
  // that no other map shares, which this map may take. Their nodes and values are reused
  // wherever the keys match, so a map that holds nearly the same entries costs a copy of the
  // values in place of allocating a whole new map and later freeing the old one. When
  // `differs_on` is given, the spare is known to hold this map's entries under every other
  // key, and only the entries of those keys are copied. A spare that cannot be taken is left
  // alone, and the entries are made this map's own as by any change. Either way the keys
  // changed from here on are recorded (changed_keys).
  void edit_into(std::shared_ptr<Map> spare,
                 const std::vector<std::string>* differs_on = nullptr) {
    changed_ = std::make_unique<std::vector<std::string>>();
    if (!spare || spare.use_count() != 1 || (entries_ && entries_.use_count() == 1)) {
      own();
      return;
    }
    std::atomic_thread_fence(std::memory_order_acquire);  // as for a sole owner in own()
    const Map& from = view();
    Map& into = *spare;
    if (differs_on != nullptr) {
      for (const auto& key : *differs_on) {
        auto it = from.find(key);
        if (it == from.end()) {
          into.erase(key);
        } else {
          into.insert_or_assign(it->first, it->second);
        }
      }
    }
    if (differs_on == nullptr || into.size() != from.size()) {
      auto at = into.begin();
      for (const auto& [key, value] : from) {
        while (at != into.end() && at->first < key) at = into.erase(at);
        if (at != into.end() && at->first == key) {
          at->second = value;
          ++at;
        } else {
          into.emplace_hint(at, key, value);
        }
      }
      into.erase(at, into.end());
    }
    entries_ = std::move(spare);
  }
  // The keys under which entries may differ from those edit_into last copied, as long as
  // every change since named its key (operator[], at, try_emplace, insert_or_assign,
  // extract and erase by key); none otherwise.
  const std::vector<std::string>* changed_keys() const { return changed_.get(); }
  // The entries, taken out of this map (which is left empty) when no other map shares them;
  // none otherwise. For reuse through edit_into.
  std::shared_ptr<Map> take_unshared() {
    if (!entries_ || entries_.use_count() != 1) return nullptr;
    return std::move(entries_);
  }

  iterator begin() { return edit().begin(); }
  iterator end() { return edit().end(); }
  reverse_iterator rbegin() { return edit().rbegin(); }
  reverse_iterator rend() { return edit().rend(); }
  template <class K>
  iterator find(const K& key) { return edit().find(key); }
  template <class K>
  V& at(const K& key) {
    Map& map = own();
    auto it = map.find(key);
    if (it == map.end()) throw std::out_of_range("TextMap::at");
    note(key);
    return it->second;
  }
  V& operator[](const std::string& key) {
    note(key);
    return own()[key];
  }
  V& operator[](std::string&& key) {
    note(key);
    return own()[std::move(key)];
  }
  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return edit().emplace(std::forward<Args>(args)...);
  }
  template <class... Args>
  iterator emplace_hint(const_iterator hint, Args&&... args) {
    return edit().emplace_hint(hint, std::forward<Args>(args)...);
  }
  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    note(key);
    return own().try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
  }
  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    note(key);
    return own().insert_or_assign(std::forward<K>(key), std::forward<M>(value));
  }
  template <class K, class M>
  iterator insert_or_assign(const_iterator hint, K&& key, M&& value) {
    note(key);
    return own().insert_or_assign(hint, std::forward<K>(key), std::forward<M>(value));
  }
  auto insert(node_type&& node) { return edit().insert(std::move(node)); }
  auto insert(const value_type& entry) { return edit().insert(entry); }
  template <class K>
  node_type extract(const K& key) {
    if (!view().contains(key)) return {};
    note(key);
    return own().extract(key);
  }
  template <class K>
  size_type erase(const K& key) {
    if (!view().contains(key)) return 0;
    note(key);
    return own().erase(key);
  }
  iterator erase(iterator at) { return edit().erase(at); }
  void clear() {
    entries_.reset();
    changed_.reset();
  }

  // Two maps sharing their entries are equal without a look at them.
  // Whether the two maps share their entries: equal without a look at them.
  bool shares_entries(const TextMap& other) const { return entries_ == other.entries_; }

  friend bool operator==(const TextMap& a, const TextMap& b) {
    return a.entries_ == b.entries_ || a.view() == b.view();
  }

  template <class Pred>
  friend size_type erase_if(TextMap& map, Pred pred) {
    return std::erase_if(map.edit(), pred);
  }

 private:
  static const Map& empty_map() {
    static const Map empty;
    return empty;
  }

  Map& own() {
    if (!entries_) {
      entries_ = std::make_shared<Map>();
    } else if (entries_.use_count() > 1) {
      entries_ = std::make_shared<Map>(*entries_);
    } else {
      // Sole owner: order this thread's writes after the reads of a copy another thread
      // just released.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *entries_;
  }
  template <class K>
  void note(const K& key) {
    if (changed_) changed_->emplace_back(key);
  }

  std::shared_ptr<Map> entries_;
  std::unique_ptr<std::vector<std::string>> changed_;  // see changed_keys
};

}  // namespace orvane::contracts
