// The push-notification client of the main window: a thread that waits a while after start,
// fetches the maker's notification file (at most weekly), picks the first notification that may
// show and hands it to the main thread, where the window's information bar shows it with its
// buttons. At most one notification per run; only after the second counted exit.
#pragma once

#include <llib/core/lthread.h>
#include <llib/net/lpushnotification.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class LPushNotificationClient : public LThread {
public:
    enum : int { kCmShow = 810, kCmButton1 = 811, kCmButton2 = 812, kCmClose = 813 };

    // What the client asks of its window, all on the main thread.
    struct Window {
        // Shows the bar: the text, up to two buttons (null labels leave one out), the close command.
        std::function<void(const char* text, const char* label1, int command1, const char* label2, int command2,
                           int closeCommand)>
            showBar;
        // Whether a notification may show now (the bar is free and the window is the key window).
        std::function<bool()> canShowNow;
        // Opens a web page.
        std::function<void(const char* address)> openPage;
        // Runs one of the maker's applications; true when it ran.
        std::function<bool(const char* key)> installAndRun;
    };

    // The wait after start before anything is fetched (five minutes; tests shorten it), and the
    // pause before the next look while nothing may show.
    static unsigned firstWaitMs;
    static unsigned retryMs;

    LPushNotificationClient();
    ~LPushNotificationClient() override;

    // Attaches the window and, after at least two counted exits, starts the thread.
    void Init(Window window);
    // Detaches the window and asks the thread to stop.
    void Destroy();
    // The bar's commands (810 to 813); false for any other id.
    bool Command(int id, int notifyCode);
    // Takes a notification for the bar (any thread) and brings it to the main thread.
    void Show(const LPushNotificationData& notification);
    const LPushNotificationData& Current() const { return current; }

protected:
    void ThreadFunction() override;

private:
    void CmShow();
    void ActionRun(const LPushNotificationData::Button& button);
    void Empty() { current = LPushNotificationData{}; current.id.clear(); }

    Window window;
    bool attached = false;
    LPushNotificationData current;
    std::mutex pendingLock;
    LPushNotificationData pending;
    bool hasPending = false;
    // Lives as long as the client; posted work that outlives it does nothing.
    std::shared_ptr<LPushNotificationClient*> self;
    std::uint64_t retryTimer = 0;
};
