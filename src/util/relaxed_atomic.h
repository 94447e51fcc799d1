#pragma once
// A value that one thread writes while others read it, each read and write whole and with no ordering
// beyond the value itself: a relaxed atomic that reads and writes like a plain variable (and compiles
// to plain loads and stores on the targets we build). For the engine values the editor's meters poll
// while the audio thread renders.
//
// Thread: any.

#include <atomic>

template <typename T>
class RelaxedAtomic {
public:
    RelaxedAtomic() noexcept : value(T{}) {}
    RelaxedAtomic(T initial) noexcept : value(initial) {}  // NOLINT: converts like the plain value
    // Leaves the value as the storage holds it, for members of storage that starts as zero pages and
    // that construction must not write (see Voice).
    struct Unwritten {};
    explicit RelaxedAtomic(Unwritten) noexcept {}
    RelaxedAtomic(const RelaxedAtomic& other) noexcept : value(other.load()) {}
    RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept {
        store(other.load());
        return *this;
    }
    T operator=(T v) noexcept {
        store(v);
        return v;
    }
    operator T() const noexcept { return load(); }  // NOLINT: reads like the plain value

    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value.store(v, std::memory_order_relaxed); }

private:
    static_assert(std::atomic<T>::is_always_lock_free, "the audio thread takes no lock");
    std::atomic<T> value;
};
