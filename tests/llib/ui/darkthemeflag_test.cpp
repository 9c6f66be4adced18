// ctest-labels: gui acceptance
// The dark theme's global flag: decided once per run by its split test in "Software/SVar" (a value
// named there answers, none draws one and stores it), then fixed for the run whatever the setting
// says later, from every thread; a decision made before the first question wins. Each case runs
// in a forked child (the flag is decided once per process); the settings file is read back by
// python3's plistlib.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/ui/theme/ldarktheme.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../app/storedsettings.h"
#include "testsupport.h"

namespace {

// Exit codes of the child: 10 + the answer, or 1 when something else went wrong.
int AnswerIn(const char* svar, int decideFirst) {
    LSVariantUnpin(kLDarkThemeSplitOn, kLDarkThemeSplitOff);
    if (svar && !LUserSettingSetString("Software", "SVar", svar)) return 1;
    if (decideFirst >= 0) LDarkThemeDecideGlobal(decideFirst != 0);
    // The first question from several threads at once: all get the same answer.
    std::vector<int> answers(8, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&answers, i] { answers[i] = LDarkThemeIsEnabledGlobal(); });
    for (auto& t : threads) t.join();
    for (int a : answers)
        if (a != answers[0]) return 1;
    // Fixed for the run: neither a changed setting nor a later decision moves it.
    const bool first = answers[0] != 0;
    LStringLongTemplate<char> stored;
    LSVariantGetReport(stored);
    const std::string kept = stored.c_str();
    LUserSettingSetString("Software", "SVar", first ? kLDarkThemeSplitOff : kLDarkThemeSplitOn);
    LDarkThemeDecideGlobal(!first);
    if (LDarkThemeIsEnabledGlobal() != first) return 1;
    // What the run stored goes back, for the parent to read.
    LUserSettingSetString("Software", "SVar", kept.c_str());
    return 10 + (first ? 1 : 0);
}

class DarkThemeFlagTest : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    // Each case forks a child at the question (the parent never asks), which inherits the HOME.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(DarkThemeFlagTest, ANamedValueOrAnEarlierDecisionAnswers) {
    struct Case {
        const char* name;
        const char* svar;
        int decideFirst;
        int exitCode;
    };
    const Case cases[] = {
        {"on named", "CFRcQUELORDarkv3on", -1, 11},
        {"off named", "QUELORDarkv3offTr2f", -1, 10},
        {"decided on before the question", "QUELORDarkv3off", 1, 11},
        {"decided off before the question", "QUELORDarkv3on", 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::exit(AnswerIn(c.svar, c.decideFirst)), ::testing::ExitedWithCode(c.exitCode), "");
    }
}

TEST_F(DarkThemeFlagTest, AnEmptySettingDrawsOnceAndStoresTheAnswer) {
    // A run in a fresh HOME draws and stores its answer; the next run in that HOME reads it.
    int answer = -1;
    auto answered = [&answer](int s) {
        if (!WIFEXITED(s)) return false;
        answer = WEXITSTATUS(s) - 10;
        return answer == 0 || answer == 1;
    };
    for (int home = 0; home < 3; ++home) {
        qtest::ScopedHome fresh;
        EXPECT_EXIT(std::exit(AnswerIn(nullptr, -1)), answered, "");
        const std::string stored = apptest::StoredSettings()["Software/SVar"];
        EXPECT_EQ(stored, answer == 1 ? kLDarkThemeSplitOn : kLDarkThemeSplitOff);
        const int drawn = answer;
        EXPECT_EXIT(std::exit(AnswerIn(nullptr, -1)), answered, "");
        EXPECT_EQ(answer, drawn);
        EXPECT_EQ(apptest::StoredSettings()["Software/SVar"], stored) << "read, not drawn again";
    }
}

}  // namespace
