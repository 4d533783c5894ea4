#pragma once
// A process-wide object that exists, zero-filled, before any code runs, and
// is filled by a once-only initialiser at program load.

namespace zv_sdk
{
template <typename T>
struct static_holder
{
    static T static_resource_;
};

template <typename T>
T static_holder<T>::static_resource_{};
} // namespace zv_sdk
