#pragma once
// A borrowed callable: calls through a plain function pointer, so passing a
// lambda down a call chain needs no std::function and never allocates. It
// must not outlive the callable it refers to.

#include <utility>

namespace vt
{
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)>
{
public:
    template <typename F>
    FunctionRef(F& f) // NOLINT: implicit on purpose, like a reference
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, Args... args) -> R { return (*static_cast<F*>(o))(std::forward<Args>(args)...); })
    {
    }
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};
} // namespace vt
