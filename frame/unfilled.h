// An allocator for byte buffers that are written as soon as they grow (the write log's,
// the cached rows'): the elements a vector grows by are left as they are, since the
// zeroing of a plain resize would be work thrown away.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace drelm {

template <class T>
struct Unfilled : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Unfilled<U>;
    };
    Unfilled() = default;
    template <class U>
    Unfilled(const Unfilled<U> &) noexcept {}
    template <class U>
    void construct(U *at) noexcept {
        ::new (static_cast<void *>(at)) U;
    }
    template <class U, class... Args>
    void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

}  // namespace drelm
