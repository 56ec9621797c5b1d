#include "driver/guarded.h"

#include <QtCore/QByteArray>

#include <gtest/gtest.h>

#include <climits>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// Qt hands the impossible size to malloc itself; AddressSanitizer must then
// answer null as malloc does instead of stopping the program.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

// Asks QtCore for more than it can ever allocate: Qt throws std::bad_alloc
// from inside its own library (Qt5Core.dll on Windows).
int allocateTooMuch()
{
    const QByteArray huge(INT_MAX, Qt::Uninitialized);
    return huge.size();
}

TEST(Guarded, AllocationFailureInsideQtBecomesTheNeutralResult)
{
    EXPECT_THROW(allocateTooMuch(), std::bad_alloc);
    EXPECT_EQ(guarded(-7, allocateTooMuch), -7);
    bool reached = false;
    guarded([&] { reached = true; allocateTooMuch(); });
    EXPECT_TRUE(reached);
    EXPECT_EQ(guarded(-7, [] { return 3; }), 3);
}

} // namespace
