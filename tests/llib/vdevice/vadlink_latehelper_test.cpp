// ctest-labels: vdevice
// The virtual device loaded while no helper service runs yet, as when the application starts the
// audio host before the helper that its own registration brings up: the plug-in cannot ask for the
// application at its start, and a recorder opens the device before anyone could be told. A program
// of its own, since the plug-in is loaded once per process and the other link tests start with a
// helper already there.
#include "vadpeer.h"
#include "vadplugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "testsupport.h"

using namespace vadtest;
using vadpeer::WaitFor;

namespace {

constexpr LVADObjectID kDevice = 3;

TEST(LinkWithoutHelper, AHelperThatComesLaterIsAskedAndTheRunningRecordingReachesTheApplication) {
    qtest::ScopedHome home;
    platform::ipc::SetAcceptedPrograms({platform::ipc::OwnExecutable()});
    RecordingHost host;
    auto& p = Plugin::Get();
    ASSERT_NE(p.driver, nullptr) << dlerror();
    ASSERT_EQ((*p).Initialize(p.driver, &host), kLVADNoError);
    // A chat program opens the device at once: the start has nobody to go to.
    ASSERT_EQ((*p).StartIO(p.driver, kDevice, 1), kLVADNoError);
    EXPECT_FALSE(p.connected());

    // The application registers with the helper, which starts only now and has nobody to push to.
    vadpeer::App app;
    ASSERT_NE(app.endpoint, nullptr);
    vadpeer::Helper helper;
    ASSERT_TRUE(helper.listening);
    helper.SetEndpoint(app.endpoint, true);

    EXPECT_TRUE(WaitFor(qtest::kReadyMs, [&] { return helper.requests.load() >= 1; }))
        << "the plug-in never asked the helper that came after it";
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return app.DeviceConnected() && p.connected(); }));
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return !app.Events().empty(); }))
        << "the recording that was running was never told to the application";
    EXPECT_EQ(app.EventText(), "start ");
    ASSERT_EQ((*p).StopIO(p.driver, kDevice, 1), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return app.Events().size() == 2; }));
    EXPECT_EQ(app.EventText(), "start stop ");

    // Once connected, the plug-in leaves the helper alone.
    const int asked = helper.requests.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(helper.requests.load(), asked);

    // The plug-in stays loaded with its threads until the process ends; only the folder goes.
    std::error_code ignored;
    std::filesystem::remove_all(home.path(), ignored);
}

}  // namespace
