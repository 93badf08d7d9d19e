#pragma once
// smart_ptr<T>: a shared owner of a heap object (used for DataStore) with a
// reference count on the heap. The count is a plain integer: all holders of
// one object live on one thread. Works with a forward-declared T as long as
// T is complete where a holder is released.

#include <cstdint>

template <class T> class smart_ptr {
public:
    // Takes ownership of object (may be null) with a new count of 1.
    explicit smart_ptr(T* object = nullptr) : m_object(object), m_count(new int32_t(1)) {}

    smart_ptr(const smart_ptr& other) : m_object(other.m_object), m_count(other.m_count) {
        ++*m_count;
    }

    virtual ~smart_ptr() { Release(); }

    // Nothing for itself; otherwise releases the held object, then shares the
    // other's object and count.
    smart_ptr& operator=(const smart_ptr& other) {
        if (&other == this || other.m_count == m_count) {
            return *this;
        }
        Release();
        m_object = other.m_object;
        m_count = other.m_count;
        ++*m_count;
        return *this;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    int32_t use_count() const { return *m_count; }

private:
    // Subtracts 1 from the count; at 0 deletes the object and the count.
    void Release() {
        if (--*m_count == 0) {
            delete m_object;
            delete m_count;
        }
        m_object = nullptr;
        m_count = nullptr;
    }

    T* m_object;
    int32_t* m_count;
};
