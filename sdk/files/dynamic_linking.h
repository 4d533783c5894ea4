#pragma once
// Loading shared libraries and finding the path of our own binary. Library
// paths come only from our own code, never from patch or preset data.

#include <cstdint>
#include <string>

namespace zmpi_dynamic_linking
{
using DLL_HANDLE = intptr_t;

// 0 when the library was opened (handle set), 1 when not (handle 0).
int32_t MP_DllLoad(DLL_HANDLE* dll_handle, const wchar_t* dll_filename);

// 1 for a null handle or a successful close, 0 when closing failed.
int32_t MP_DllUnload(DLL_HANDLE dll_handle);

// 0 when the symbol was found (address set), 1 when not (address null).
int32_t MP_DllSymbol(DLL_HANDLE dll_handle, const char* symbol_name, void** returnFunction);

// The file path of the image this code is linked into; empty when unknown.
std::wstring MP_GetDllFilename();
} // namespace zmpi_dynamic_linking
