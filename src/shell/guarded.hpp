#pragma once
// A value behind a mutex that remembers when an exception left while it was held.
//
// Code that holds the lock and throws leaves the value "broken": every later lock()
// reports that, so the callers can give their broken-lock answers instead of reading
// a half-changed value.

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace vellorin::shell {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          uncaught_(other.uncaught_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ != nullptr && std::uncaught_exceptions() > uncaught_) owner_->broken_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner)
        : owner_(owner), lock_(owner->mutex_), uncaught_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The lock, or nothing when an earlier holder left by an exception.
  std::optional<Lock> lock() {
    Lock held(this);
    if (broken_) return std::nullopt;
    return std::optional<Lock>(std::move(held));
  }

  bool broken() {
    std::lock_guard<std::mutex> g(mutex_);
    return broken_;
  }

  // For tests: break the value on purpose, as a failing holder would.
  void mark_broken() {
    std::lock_guard<std::mutex> g(mutex_);
    broken_ = true;
  }

 private:
  std::mutex mutex_;
  T value_{};
  bool broken_ = false;
};

}  // namespace vellorin::shell
