/*
 * Each handle releases its resource when it is destroyed, and the copy-deleted ones give up that
 * duty only by moving. A signal connection registers a GObject weak pointer on the address of its
 * own instance field. GObject clears that field when the instance is finalized, so a connection
 * that outlives its instance neither disconnects nor touches freed memory.
 */
#pragma once
// Owning handles for GLib and GObject resources, and signal connections.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace vellorin::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const noexcept {
    if (p != nullptr) g_object_unref(p);
  }
};
// A reference to a GObject; the pointer's one reference is released with it.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over the caller's reference.
template <class T>
GObjectPtr<T> adopt(T* p) {
  // No reference is added, so pass only a pointer whose reference the caller owns; the handle
  // drops it once.
  return GObjectPtr<T>(p);
}
// Adds a reference of its own.
template <class T>
GObjectPtr<T> retain(T* p) {
  // A null pointer gives an empty handle instead of a call to g_object_ref.
  return GObjectPtr<T>(p != nullptr ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

struct GFreeDeleter {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GBytesUnref {
  void operator()(GBytes* b) const noexcept {
    if (b != nullptr) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// Collects a GError out-parameter: `call(slot.out())`.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (raw_ != nullptr) g_error_free(raw_);
  }
  // The callee stores a newly allocated GError here, and the destructor frees it.
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  // An empty string when there is no error, so a caller may print it without checking.
  const char* message() const { return raw_ != nullptr && raw_->message != nullptr ? raw_->message : ""; }
  const GError* get() const { return raw_; }

 private:
  GError* raw_ = nullptr;
};

// A signal connection, disconnected with the handle while its instance lives.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    if (instance_ != nullptr) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  // The members start empty, so the assignment's reset has nothing to undo.
  SignalConnection(SignalConnection&& o) noexcept { *this = std::move(o); }
  // The weak pointer is tied to the address of `instance_`, so a move unregisters the source's
  // field and registers this one. Otherwise finalization would clear the moved-from object's field
  // instead.
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this != &o) {
      reset();
      if (o.instance_ != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(o.instance_), &o.instance_);
        instance_ = o.instance_;
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
      }
      id_ = o.id_;
      o.instance_ = nullptr;
      o.id_ = 0;
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { reset(); }

  void reset() {
    if (instance_ != nullptr) {
      // The check skips a handler that was already disconnected elsewhere, which
      // g_signal_handler_disconnect would warn about.
      if (id_ != 0 && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace vellorin::shell::gtk
