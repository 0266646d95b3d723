// Zeroed heap arrays for meshes; none is made for a count of 0.
#pragma once
#include <cstdlib>
#include <cstring>

template <class T>
T* mesh_alloc(size_t count) {
    return count ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr;
}

// True when `array` holds `count` items, i.e. unless its allocation failed.
template <class T>
bool mesh_allocated(const T* array, size_t count) {
    return count == 0 || array != nullptr;
}

template <class T>
T* mesh_copy(const T* source, size_t count) {
    T* copy = mesh_alloc<T>(count);
    if (copy) std::memcpy(copy, source, count * sizeof(T));
    return copy;
}
