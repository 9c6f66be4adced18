// ctest-labels: net
// The maker's replies read by the program: the version file's fields and the notification file's
// lines (URL-encoded key=value lists, nested install data, vital keys, dates). Nothing read may
// run past the text, and every text field stays within its 259 characters.
#include <llib/net/lmakerservices.h>
#include <llib/net/lpushnotification.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    LProcessCheckForVersionUpdates version;
    if (LVersionFileParse(text.c_str(), version) == LProcessResultDone) {
        if (std::strlen(version.info) > 259 || std::strlen(version.download) > 259) std::abort();
    }
    for (const LPushNotificationData& n : LPushNotificationsRead(text)) {
        if (n.id.size() > 259 || n.body.size() > 259 || n.button1.label.size() > 259 || n.button2.key.size() > 259)
            std::abort();
        if (n.os < -1 || n.os > 2 || n.button1.action < -1 || n.button1.action > 3) std::abort();
        (void)n.WellFormed();
        (void)LPushNotificationWebPage(n.button1.data);
    }
    return 0;
}
