#pragma once
// Counted reference to an interface with addRef/release (either interface
// family). Holding one keeps the object alive; it releases on reset or
// destruction.

#include <utility>

namespace zmpi_sdk
{
template <typename T>
class mp_shared_ptr
{
public:
    mp_shared_ptr() = default;
    mp_shared_ptr(std::nullptr_t) {}

    // Shares the object: adds a reference.
    explicit mp_shared_ptr(T* object) : object_(object)
    {
        if (object_)
            object_->addRef();
    }

    mp_shared_ptr(const mp_shared_ptr& other) : mp_shared_ptr(other.object_) {}
    mp_shared_ptr(mp_shared_ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

    mp_shared_ptr& operator=(const mp_shared_ptr& other)
    {
        mp_shared_ptr copy(other);
        swap(copy);
        return *this;
    }

    mp_shared_ptr& operator=(mp_shared_ptr&& other) noexcept
    {
        mp_shared_ptr taken(std::move(other));
        swap(taken);
        return *this;
    }

    mp_shared_ptr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    ~mp_shared_ptr() { reset(); }

    // Takes over a reference the caller already owns (e.g. from queryInterface).
    void attach(T* object)
    {
        reset();
        object_ = object;
    }

    void reset()
    {
        if (T* old = std::exchange(object_, nullptr))
            old->release();
    }

    // Releases the current object and hands out the slot for an out-parameter
    // that delivers an owned reference.
    T** put()
    {
        reset();
        return &object_;
    }

    void swap(mp_shared_ptr& other) noexcept { std::swap(object_, other.object_); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool isNull() const { return object_ == nullptr; }

    bool operator==(const mp_shared_ptr& other) const { return object_ == other.object_; }
    bool operator==(std::nullptr_t) const { return object_ == nullptr; }

private:
    T* object_ = nullptr;
};
} // namespace zmpi_sdk
