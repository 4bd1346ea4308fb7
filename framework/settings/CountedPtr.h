// Counted pointer that owns the settings and widget bindings held in vectors.
//
// A handle points to a shared box holding the object and a plain use count. Copies share
// the box; the last handle released deletes the object through its virtual destructor.
// The count is not atomic: a handle and all its copies belong to one thread.
#pragma once

#include <utility>

namespace Vyr {

template <class T> class CountedPtr
{
public:
    CountedPtr() = default;

    /// Takes ownership of a newly created object; a null object gives an empty handle.
    explicit CountedPtr(T* object)
    {
        if (object == nullptr)
            return;
        try {
            box = new Box{object, 1};
        } catch (...) {
            delete object;
            throw;
        }
    }

    CountedPtr(const CountedPtr& other) : box(other.box)
    {
        if (box != nullptr)
            ++box->count;
    }

    CountedPtr(CountedPtr&& other) noexcept : box(other.box) { other.box = nullptr; }

    CountedPtr& operator=(CountedPtr other) noexcept
    {
        std::swap(box, other.box);
        return *this;
    }

    ~CountedPtr() { Release(); }

    /// Gives up this handle; the object goes with the last one. The handle is left empty.
    void Release()
    {
        Box* old = box;
        box = nullptr;
        if (old != nullptr && --old->count == 0) {
            delete old->object;
            delete old;
        }
    }

    T* Get() const { return box != nullptr ? box->object : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return box != nullptr; }

    /// Number of handles sharing the object (0 for an empty handle).
    int UseCount() const { return box != nullptr ? box->count : 0; }

private:
    struct Box
    {
        T* object;
        int count;
    };
    Box* box = nullptr;
};

} // namespace Vyr
