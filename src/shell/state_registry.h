// StateRegistry: the shell's table of shared state objects, one value per type.
//
// Setup registers the long-lived state (the update state, the account state, the
// tracker behind its mutex, the backup state); command bodies and callbacks look values
// up by type. Registering a type that is already present keeps the present value and
// discards the new one. Values live until the registry goes, so a reference handed out
// stays valid for the program's life. Any thread; the registry's own mutex is held only
// for the lookup or insertion, never while a value is used.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace cutloom::shell {

class StateRegistry {
 public:
  // Registers value under T; false (and the value is discarded) when T is present.
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    std::lock_guard lock(mutex_);
    auto key = std::type_index(typeid(T));
    if (values_.contains(key)) return false;
    values_.emplace(key, std::make_shared<T>(std::forward<Args>(args)...));
    return true;
  }

  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value of type T, or null.
  template <class T>
  T* try_get() const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(std::type_index(typeid(T)));
    if (found == values_.end()) return nullptr;
    return static_cast<T*>(found->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace cutloom::shell
