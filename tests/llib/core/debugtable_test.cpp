// ctest-labels: core
// The debug thread table's name query: a missing buffer is passed over, and the table is unharmed.
#include <gtest/gtest.h>

#include <thread>

#include <llib/core/ldebug.h>

namespace {

TEST(DebugThreadTable, NameQueryWithoutABufferDoesNothing)
{
    // Before the thread is in the table, and while it is.
    LDebugThreadGetName(nullptr);
    std::thread([] {
        LDebugThreadDataStartThread("NULL");
        LDebugThreadGetName(nullptr);
        char name[8] = "x";
        LDebugThreadGetName(name);
        EXPECT_STREQ(name, "NULL");
        LDebugThreadDataEndThread();
    }).join();
}

}  // namespace
