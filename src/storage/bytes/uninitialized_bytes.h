#pragma once
// A byte vector whose growth leaves the new bytes as they are, for buffers
// that are filled by a read or a copy right after they grow: zeroing a page
// only to overwrite it showed as a twentieth of a shared write's time.
//
// Every user must write each byte it grows by before reading it.

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace telvora::storage {

template <typename T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  using std::allocator<T>::allocator;

  // Value-initialising construction (what resize asks for) becomes default
  // initialisation: nothing for bytes.
  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), place,
                                                        std::forward<Args>(args)...);
  }
};

using TUninitializedBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace telvora::storage
