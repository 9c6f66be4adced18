/*
 * Waits on its own thread, picks one notification from a local list and shows it in the window's
 * bar. The thread passes its pick through pending, under pendingLock, and posts kCmShow to the run
 * loop; CmShow moves it into current, which the button and close commands act on. Init has to run
 * first, since CmShow shows nothing until attached is set. Posted calls and timers hold a weak
 * pointer to self, so one that arrives after the client is gone does nothing.
 */
#include "makerpush.h"

#include <llib/data/lsettings.h>
#include <llib/system/lmacsystem.h>

#include <platform/runloop.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

unsigned LPushNotificationClient::firstWaitMs = 300000;
unsigned LPushNotificationClient::retryMs = 60000;

namespace {
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

int OSVersion()
{
    unsigned char major = 0, minor = 0;
    LGetOSVersion(major, minor);
    // Two digits are left for the minor number, so versions compare as plain integers: 10.15 gives
    // 1015.
    return major * 100 + minor;
}
}  // namespace

LPushNotificationClient::LPushNotificationClient()
    : LThread("push notifications"), self(std::make_shared<LPushNotificationClient*>(this))
{
    current.id.clear();
}

LPushNotificationClient::~LPushNotificationClient()
{
    *self = nullptr;
    if (retryTimer) platform::runloop::Cancel(retryTimer);
    StopThreadNow();
}

void LPushNotificationClient::Init(Window w)
{
    window = std::move(w);
    attached = true;
    char runs[32] = {};
    LUserSettingGetString("Settings", "Runs", "0", runs);
    // An unset count reads as 0, so the thread starts only once the count has reached 2.
    if (std::atoi(runs) > 1) Start(4);
}

void LPushNotificationClient::Destroy()
{
    attached = false;
    if (retryTimer) platform::runloop::Cancel(retryTimer);
    retryTimer = 0;
    StopThreadSoon();
}

void LPushNotificationClient::ThreadFunction()
{
    if (ProcessWait(firstWaitMs) != 0 || IsToStop()) return;
    std::string path;
    if (!LPushNotificationDataFileGet(*this, path, Now())) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    // A list is small; a local copy larger than a fetch may bring is not read past that size.
    std::string text(kLPushNotificationFileMax, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // Cut to what was read, or the parser would get the padding zeros too.
    text.resize(size_t(in.gcount()));
    const std::vector<LPushNotificationData> list = LPushNotificationsRead(text);
    while (!IsToStop()) {
        // The list is read once, but the time is taken anew on each pass, so an entry passed over
        // earlier can still be picked.
        if (const LPushNotificationData* first = LPushNotificationFirstToShow(list, Now(), OSVersion())) {
            Show(*first);
            return;
        }
        if (ProcessWait(retryMs) != 0) return;
    }
}

void LPushNotificationClient::Show(const LPushNotificationData& notification)
{
    {
        std::lock_guard<std::mutex> hold(pendingLock);
        pending = notification;
        hasPending = true;
    }
    std::weak_ptr<LPushNotificationClient*> alive = self;
    platform::runloop::Post([alive] {
        if (auto client = alive.lock(); client && *client) (*client)->Command(kCmShow, 0);
    });
}

bool LPushNotificationClient::Command(int id, int)
{
    switch (id) {
    case kCmShow: CmShow(); return true;
    case kCmButton1:
    case kCmButton2:
        // A notification that is not complete stays as it is and runs nothing.
        if (!current.id.empty() && current.WellFormed()) {
            // The button is a reference into current, so Empty must come after the action.
            ActionRun(id == kCmButton1 ? current.button1 : current.button2);
            Empty();
        }
        return true;
    case kCmClose:
        if (!current.id.empty()) current.ViewedSet(Now());
        Empty();
        return true;
    default: return false;
    }
}

void LPushNotificationClient::CmShow()
{
    retryTimer = 0;
    {
        std::lock_guard<std::mutex> hold(pendingLock);
        // A call from the retry timer finds nothing pending and goes on with current.
        if (hasPending) {
            current = pending;
            hasPending = false;
        }
    }
    if (!attached || current.id.empty() || !window.showBar) return;
    // A bar in use or a window in the background: looked at again a little later.
    if (window.canShowNow && !window.canShowNow()) {
        std::weak_ptr<LPushNotificationClient*> alive = self;
        retryTimer = platform::runloop::AddTimer(retryMs, [alive] {
            if (auto client = alive.lock(); client && *client) (*client)->Command(kCmShow, 0);
        });
        return;
    }
    // The second button depends on the first: with action 0 on button1, neither is offered,
    // whatever button2 holds.
    const bool one = current.button1.action != 0;
    const bool two = one && current.button2.action != 0;
    window.showBar(current.body.c_str(), one ? current.button1.label.c_str() : nullptr, kCmButton1,
                   two ? current.button2.label.c_str() : nullptr, kCmButton2, kCmClose);
}

void LPushNotificationClient::ActionRun(const LPushNotificationData::Button& button)
{
    switch (button.action) {
    case 1: {
        // Only an https page on one of the maker's hosts opens.
        const std::string page = LPushNotificationWebPage(button.data);
        if (!page.empty() && window.openPage) window.openPage(page.c_str());
        current.ViewedSet(Now());
        break;
    }
    case 2:
        // Marked as viewed only after installAndRun reports success; a refusal leaves the
        // notification unmarked.
        if (attached && window.installAndRun && window.installAndRun(button.key.c_str())) current.ViewedSet(Now());
        break;
    case 3: current.RemindLaterSet(Now()); break;
    default: break;
    }
}
