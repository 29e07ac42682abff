// One owner per COM reference: a small move-only counted pointer over
// UniqueHandle. Generic over anything with AddRef/Release, so it is tested on
// every platform.
#pragma once

#include <utility>

#include "core/os/unique_handle.h"

namespace korvan {

template <class T>
class ComPtr {
  struct Release {
    void operator()(T* p) const { p->Release(); }
  };

 public:
  ComPtr() = default;

  // Takes over a reference the caller already owns (a new object's, or an
  // out parameter's).
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_.reset(p);
    return c;
  }
  // Adds a reference of its own (an argument handed in by someone else).
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }

  T* get() const { return p_.get(); }
  T* operator->() const { return p_.get(); }
  explicit operator bool() const { return static_cast<bool>(p_); }

  // For out parameters: drops the current reference first.
  T** put() { return p_.put(); }
  T* detach() { return p_.release(); }
  void reset() { p_.reset(); }

 private:
  UniqueHandle<T*, Release, nullptr> p_;
};

}  // namespace korvan
