/*
 * Reports a failed check on stderr, flushed first because abort need not, then ends the process.
 */
#include "sdk/core/vt_assert.h"

#include <cstdio>
#include <cstdlib>

namespace vt
{
void assertionFailed(const char* condition, const char* file, int line) noexcept
{
    std::fprintf(stderr, "%s:%d: VT_ASSERT(%s) failed\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}
} // namespace vt
