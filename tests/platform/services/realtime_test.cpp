// ctest-labels: platform acceptance
// Real-time priority through RealtimeKit: a stand-in daemon (the system's python3 with its GObject
// bindings) owns the name on a private bus given as the system bus, and prints what each request
// asked and the caller's RLIMIT_RTTIME as /proc shows it. Requests stay within the bounds it
// announces; a refusal or a missing daemon is a false answer with the reason.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <platform/realtime.h>

#include "sessionbus.h"
#include "testsupport.h"

namespace {

// The private bus also stands in for the system bus (the old address comes back afterwards).
class KitBus {
public:
    KitBus() {
        const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.Address().c_str(), 1);
    }
    ~KitBus() {
        if (hadOld_) setenv("DBUS_SYSTEM_BUS_ADDRESS", old_.c_str(), 1);
        else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    const std::string& Why() const { return bus_.Why(); }
    const std::string& Address() const { return bus_.Address(); }

private:
    qtest::PrivateSessionBus bus_;
    std::string old_;
    bool hadOld_ = false;
};

std::string Kit() { return std::string(QUELOR_SOURCE_DIR) + "/tests/platform/services/fakertkit.py"; }

}  // namespace

TEST(RealtimeKit, RequestsStayWithinTheDaemonsBounds) {
    KitBus bus;
    ASSERT_EQ(bus.Why(), "");
    qtest::LineProgram kit({"/usr/bin/python3", Kit(), bus.Address()});
    std::string seen;
    ASSERT_TRUE(kit.NextLine(seen));
    ASSERT_EQ(seen, "ready");
    const pid_t tid = gettid();
    const std::string who = "tid=" + std::to_string(tid) + " ";

    // Asked for 50, the daemon's most is 20; the real-time limit it requires is set first.
    std::string why;
    EXPECT_TRUE(platform::realtime::MakeThreadRealtime(tid, 50, &why)) << why;
    ASSERT_TRUE(kit.NextLine(seen));
    EXPECT_EQ(seen, "MakeThreadRealtime " + who + "level=20 rttime=200000");
    rlimit rl{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &rl), 0);
    EXPECT_EQ(rl.rlim_cur, 200000u);
    EXPECT_EQ(rl.rlim_max, 200000u);

    // Nice -20 is raised to the daemon's floor of -15; a level above it is asked as it is.
    struct Case {
        int nice, asked;
    } cases[] = {{-20, -15}, {-4, -4}};
    for (const Case& c : cases) {
        EXPECT_TRUE(platform::realtime::MakeThreadHighPriority(tid, c.nice, &why)) << why;
        ASSERT_TRUE(kit.NextLine(seen));
        EXPECT_EQ(seen, "MakeThreadHighPriority " + who + "level=" + std::to_string(c.asked) + " rttime=200000");
    }
}

TEST(RealtimeKit, ARefusalOrNoDaemonIsAFalseAnswerWithTheReason) {
    KitBus bus;
    ASSERT_EQ(bus.Why(), "");
    std::string why;
    // Nobody owns the name yet.
    EXPECT_FALSE(platform::realtime::MakeThreadRealtime(gettid(), 10, &why));
    EXPECT_NE(why.find("RealtimeKit1"), std::string::npos) << why;

    qtest::LineProgram kit({"/usr/bin/python3", Kit(), bus.Address(), "--refuse"});
    std::string seen;
    ASSERT_TRUE(kit.NextLine(seen));
    ASSERT_EQ(seen, "ready");
    why.clear();
    EXPECT_FALSE(platform::realtime::MakeThreadRealtime(gettid(), 10, &why));
    EXPECT_NE(why.find("Operation not permitted"), std::string::npos) << why;
    why.clear();
    EXPECT_FALSE(platform::realtime::MakeThreadHighPriority(gettid(), -10, &why));
    EXPECT_NE(why.find("Operation not permitted"), std::string::npos) << why;
}
