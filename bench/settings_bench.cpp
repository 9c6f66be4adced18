// ctest-labels: core
// Cost of the settings store: every read parses the domain file and every write is a locked,
// fsynced whole-file replacement, so both grow with the number of keys in the domain.
#include <llib/data/lsettings.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// A private home for the whole program, so the user's own settings are never touched.
struct PrivateHome {
    std::string path;
    PrivateHome() {
        char folder[] = "/tmp/quelor-settings-bench-XXXXXX";
        if (mkdtemp(folder)) path = folder;
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path + "/.local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path + "/.cache").c_str(), 1);
    }
    ~PrivateHome() {
        if (path.empty()) return;
        for (const char* f : {"/.config/com.tolviksoftware.quelor.plist", "/.config/com.tolviksoftware.quelor.plist.lock"})
            unlink((path + f).c_str());
        rmdir((path + "/.config").c_str());
        rmdir((path + "/.local/share/Quelor/Logs").c_str());
        rmdir((path + "/.local/share/Quelor").c_str());
        rmdir((path + "/.local/share").c_str());
        rmdir((path + "/.local").c_str());
        rmdir(path.c_str());
    }
} gHome;

void Fill(int keys) {
    LUserSettingDeleteSection("Bench");
    for (int i = 0; i < keys; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Key%d", i);
        LUserSettingSetString("Bench", name, "some value of a typical length");
    }
}

void BM_GetString(benchmark::State& state) {
    Fill(int(state.range(0)));
    char out[260];
    for (auto _ : state) {
        _LUserSettingGetString("Bench", "Key0", "", out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GetString)->Arg(10)->Arg(200);

void BM_SetString(benchmark::State& state) {
    Fill(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        char value[32];
        std::snprintf(value, sizeof value, "%d", n++);
        LUserSettingSetString("Bench", "Key0", value);
    }
}
BENCHMARK(BM_SetString)->Arg(10)->Arg(200);

}  // namespace
