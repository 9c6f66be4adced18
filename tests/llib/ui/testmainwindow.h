// A main window for tests that records what reaches its hooks.
#pragma once

#include <llib/ui/frame/lmainwindow.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace guitest {

// A main window that records what reaches its hooks.
class TestMainWindow : public LMainWindow {
public:
    void InitDialog() override {
        initRan = true;
        // Looked up here because the status bar, info bar and menu have to exist before InitDialog
        // runs; a later lookup could not show that order.
        barsAtInit = GetControlHandle(kIdStatusBar) && GetControlHandle(kIdInfoBar) && LMainMenu::Menu();
        // Stays -1 if InitDialog never ran; 0 means it ran before the first EvWindowReady.
        readyAtInit = readyCount;
        StatusBarSetText("Ready", 0);
        if (onInit) onInit(*this);
    }
    void EvWindowReady() override { ++readyCount; }
    void CmSettings() override { ++settingsCount; }
    bool CmCancel() override {
        ++cancelCount;
        return allowQuit;
    }
    void Command(int id, int notifyCode) override {
        // Recorded before the base class handles it, so Has() finds the command even while its
        // handler is still running.
        commands.push_back(id);
        LMainWindow::Command(id, notifyCode);
    }
    bool EvKeyDown(LKey key) override {
        keys.push_back(key.value);
        // A takeKey of 0 claims no key, so even a key whose value is 0 is reported as not handled;
        // the key is recorded above either way.
        return takeKey && key.value == takeKey;
    }
    void EvURISchemeInvoke(const char* address) override { addresses.emplace_back(address); }
    void LayoutControls(int x, int y, int w, int h) override {
        // Counts only calls that arrive through this four-argument override, before the base class
        // does the real placing.
        ++layouts;
        LMainWindow::LayoutControls(x, y, w, h);
    }
    using LMainWindow::LayoutControls;

    bool Has(int command) const { return std::find(commands.begin(), commands.end(), command) != commands.end(); }

    std::function<void(TestMainWindow&)> onInit;
    bool initRan = false, barsAtInit = false, allowQuit = true;
    int readyAtInit = -1, readyCount = 0, settingsCount = 0, cancelCount = 0, layouts = 0;
    std::uint64_t takeKey = 0;
    std::vector<int> commands;
    std::vector<std::uint64_t> keys;
    std::vector<std::string> addresses;
};

}  // namespace guitest
