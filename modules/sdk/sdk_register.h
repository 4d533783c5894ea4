#pragma once
// Registration of a classic module class as a processing-side module at load:
// `zvsdk::Register<Module>::withId(L"id")` files a factory that makes a new
// Module with one reference.

#include "engine/module_factory.h"
#include "sdk/zmpi/mp_base.h"

namespace zvsdk
{
template <typename Module> struct Register
{
    static zmpi::IMpUnknown* create() { return static_cast<zmpi::IMpPlugin2*>(new Module); }
    // True when filed.
    static bool withId(const wchar_t* id) { return RegisterPlugin_lib(0, id, &create) == 0; }
};
} // namespace zvsdk
