// Linked into every test program: what the session that started it hands down (a desktop's session
// bus and accessibility bus, its sound server, its display, its web proxy, its runtime and XDG
// folders, toolkit and input-method settings) is cleared before anything else in the program runs. The tests then
// meet the same environment in a desktop session, over ssh and in CI, and whatever needs one of
// these gets a private one from its fixture (a sound server, Xvfb, a session bus, a private home),
// never the developer's own: a private PulseAudio that found the desktop's session bus would stop
// at once, its D-Bus name being the desktop server's.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kCleared[] = {
    "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "AT_SPI_BUS_ADDRESS",
    "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_SESSION",
    "XMODIFIERS", "BROWSER", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
    // The HTTP client goes through the proxy these name: the tests' loopback servers are reached
    // directly unless a test sets a proxy of its own.
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
};
// Every variable that begins so: the sound servers' (PULSE_SERVER, PULSE_SINK, PIPEWIRE_REMOTE...),
// the XDG folders and session (their defaults are what CI has), the toolkit's (GTK_THEME,
// GDK_SCALE, GTK_IM_MODULE...).
constexpr const char* kClearedPrefixes[] = {"PULSE_", "PIPEWIRE_", "XDG_", "GTK_", "GDK_"};

// Set once the session is cleared. A test program that starts itself again (a service role, a
// second instance, a peer) hands its child the environment its fixtures made (a private home and
// runtime folder, a private sound server and display); the child keeps that instead of clearing it.
constexpr const char* kClearedMark = "QUELOR_TEST_SESSION_CLEARED";

bool ClearInheritedSession()
{
    if (std::getenv(kClearedMark)) return true;
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        const std::string name(*e, static_cast<std::size_t>(eq - *e));
        for (const char* prefix : kClearedPrefixes)
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    for (const char* name : kCleared) names.push_back(name);
    for (const std::string& name : names) unsetenv(name.c_str());
    setenv(kClearedMark, "1", 1);
    return true;
}

// Before the program's other static objects, which may read the environment.
__attribute__((constructor(101))) void ClearAtStart() { ClearInheritedSession(); }

}  // namespace

// Referenced by nothing: keeps the object alive under a linker that drops unused sections.
bool QuelorTestSessionCleared() { return ClearInheritedSession(); }
