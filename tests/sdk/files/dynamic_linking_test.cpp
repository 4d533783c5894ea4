/*
 * Exercises loading a library, looking up a symbol and unloading, first with inputs that must fail
 * and then with the C maths library. Load and lookup return 0 on success and 1 on failure, and a
 * failure also clears the output argument.
 */
#include "sdk/files/dynamic_linking.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "sdk/text/unicode_conversion.h"

using namespace zmpi_dynamic_linking;

namespace
{
TEST(DynamicLinking, FailuresGiveOneAndNullResults)
{
    // Starts non-zero so that the reset to 0 is visible.
    DLL_HANDLE handle = 1234;
    EXPECT_EQ(MP_DllLoad(&handle, L"/no/such/folder/libnothing.so"), 1);
    EXPECT_EQ(handle, 0);

    EXPECT_EQ(MP_DllUnload(0), 1);

    // A null handle must not fall through to the process-wide scope.
    void* address = &handle;
    EXPECT_EQ(MP_DllSymbol(0, "malloc", &address), 1);
    EXPECT_EQ(address, nullptr);
}

TEST(DynamicLinking, LoadsLibraryAndFindsSymbols)
{
    DLL_HANDLE handle = 0;
    if (MP_DllLoad(&handle, L"libm.so.6") != 0)
        GTEST_SKIP() << "libm.so.6 not loadable here";
    ASSERT_NE(handle, 0);

    void* address = nullptr;
    ASSERT_EQ(MP_DllSymbol(handle, "cos", &address), 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(address)(0.0), 1.0);

    address = &handle;
    EXPECT_EQ(MP_DllSymbol(handle, "vt_no_such_symbol_here", &address), 1);
    EXPECT_EQ(address, nullptr);

    // Unloading gives 1 for a loaded handle, just as for the null handle.
    EXPECT_EQ(MP_DllUnload(handle), 1);
}

TEST(DynamicLinking, OwnFilenameIsThisBinary)
{
    const std::wstring name = MP_GetDllFilename();
    ASSERT_FALSE(name.empty());
    const std::filesystem::path path(FastUnicode::WStringToUtf8(name));
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    // Compares file identity, not spelling, so links or relative parts in the name do no harm.
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe")) << path;
}
} // namespace
