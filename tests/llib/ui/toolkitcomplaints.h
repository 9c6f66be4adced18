// Window tests that run the toolkit in the test's own process fail on any critical or warning it
// logs ("Gtk-CRITICAL **: gtk_popover_get_modal: assertion ... failed"): such a line means a
// control was asked something it could not answer, which a user's screen reader or desktop meets
// as a wrong or missing answer. Include this header in such a test: every message of those levels,
// from any domain, fails the test that runs when it comes, and is still printed as before.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace guitest {

inline GLogWriterOutput FailOnToolkitComplaint(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        std::string domain = "(no domain)", message;
        for (gsize i = 0; i < count; ++i) {
            const std::string key = fields[i].key;
            const auto* value = static_cast<const char*>(fields[i].value);
            const std::string text = fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
            if (key == "GLIB_DOMAIN") domain = text;
            if (key == "MESSAGE") message = text;
        }
        ADD_FAILURE() << "the toolkit complained: " << domain << ": " << message;
    }
    return g_log_writer_default(level, fields, count, data);
}

// Installed before the first test runs; a process has one log writer, so only this header sets it.
class ToolkitComplaintsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { g_log_set_writer_func(FailOnToolkitComplaint, nullptr, nullptr); }
};

inline ::testing::Environment* const gToolkitComplaints =
    ::testing::AddGlobalTestEnvironment(new ToolkitComplaintsEnvironment);

}  // namespace guitest
