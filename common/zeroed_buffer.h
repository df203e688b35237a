// ZeroedBuffer: a fixed number of trivially copyable values that start as zero bytes. The
// storage comes from calloc, which hands a large block over as fresh zero pages from the
// system without writing them, so a buffer costs no time or resident memory until its pages
// are first used (a std::vector of the same size writes every byte at construction).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace zelk {

template <typename T>
class ZeroedBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "zero bytes must be a valid value");

 public:
  explicit ZeroedBuffer(size_t count)
      : count_(count), data_(static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)))) {
    if (data_ == nullptr) throw std::bad_alloc();
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  size_t size() const { return count_; }
  T& operator[](size_t i) { return data_.get()[i]; }
  const T& operator[](size_t i) const { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  size_t count_;
  std::unique_ptr<T, Free> data_;
};

}  // namespace zelk
