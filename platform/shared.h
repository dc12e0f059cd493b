// A plain value one thread writes while others read it through a pointer
// (the main window's chip generation and user level, read by the link
// objects and the tool windows): every access, on every side, goes through
// these two, which make it atomic without changing the value's type.
#pragma once

#include <atomic>

template <typename T>
T LoadShared(const T& value) {
  return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}

template <typename T>
void StoreShared(T& value, T next) {
  std::atomic_ref<T>(value).store(next, std::memory_order_relaxed);
}
