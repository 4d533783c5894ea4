#include "sdk/files/dynamic_linking.h"

#include <dlfcn.h>

#include "sdk/text/unicode_conversion.h"

namespace
{
// Only its address is used: it lies in our own image, whatever loaded it.
void localFuncWithUNlikelyName3456() {}
} // namespace

namespace zmpi_dynamic_linking
{
int32_t MP_DllLoad(DLL_HANDLE* dll_handle, const wchar_t* dll_filename)
{
    void* library = nullptr;
    if (dll_filename)
    {
        const std::string path = FastUnicode::WStringToUtf8(dll_filename);
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (dll_handle)
        *dll_handle = reinterpret_cast<DLL_HANDLE>(library);
    return library ? 0 : 1;
}

int32_t MP_DllUnload(DLL_HANDLE dll_handle)
{
    if (!dll_handle)
        return 1;
    return dlclose(reinterpret_cast<void*>(dll_handle)) == 0 ? 1 : 0;
}

int32_t MP_DllSymbol(DLL_HANDLE dll_handle, const char* symbol_name, void** returnFunction)
{
    void* address = nullptr;
    // A null handle would mean the process-wide default scope to dlsym, not
    // "no library": it finds nothing here.
    if (dll_handle && symbol_name)
        address = dlsym(reinterpret_cast<void*>(dll_handle), symbol_name);
    if (returnFunction)
        *returnFunction = address;
    return address ? 0 : 1;
}

std::wstring MP_GetDllFilename()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&localFuncWithUNlikelyName3456), &info) == 0 || !info.dli_fname)
        return {};
    return FastUnicode::Utf8ToWstring(info.dli_fname);
}
} // namespace zmpi_dynamic_linking
