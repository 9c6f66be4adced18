// What the dark-theme test programs share: windows built the way the dialog layer builds them
// (a plain window with the dark-theme flags set before creation, an embedded page bound into a
// host) and the window title as the X server holds it.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lcontrolclass.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace guitest {

inline constexpr int kIdPageInput = 70;

inline void AddInputTo(NSViewHandle container, int id) {
    View* v = View::Create(ViewKind::Entry, Rect{16, 16, 200, 24});
    v->SetTag(id);
    v->SetText("Robot");
    container->AddSubview(v);
    v->Release();
}

// A window whose dark-theme flags are set before it is created, with one input added the way a
// generated dialog adds its controls (without the dark-theme hooks).
class Dialog : public LWindow {
public:
    Dialog(unsigned long style, bool allowDark, bool generated) {
        bDarkThemeAllowed = allowDark;
        bGenerated = generated;
        CreateCocoaWindow(400, 200, style, false, nullptr);
        AddInputTo(hWnd, kIdInput);
    }
    ~Dialog() {
        if (hWnd) DestroyCommon();
    }
    void Show() { ShowWindow(true); }
};

// A page embedded in a host window, bound as the dialog layer's embedded-window set-up binds it.
class EmbeddedPage : public LWindow {
public:
    ~EmbeddedPage() {
        if (hWnd) DestroyCommon();
    }
    void Embed(LWindow& host) {
        View* content = CreateEmbeddedWindow(host, false, false);
        hWnd = content;
        content->SetValue(&kAssociatedLWindowKey, reinterpret_cast<std::intptr_t>(static_cast<LWindow*>(this)));
        content->SetFrame(Rect{240, 150, 200, 80});
        pCocoaWindow = host.pCocoaWindow;
        pWindowManager = host.pWindowManager;
        SetParent(&host);
    }
    void AddInput() { AddInputTo(hWnd, kIdPageInput); }
};

// The X window's geometry in device pixels as xwininfo reports it.
// The library's client and window sizes of a window, in pixels.
inline void ExpectSizes(const LWindow& d, int clientW, int clientH, int windowW, int windowH) {
    int cw = 0, ch = 0, ww = 0, wh = 0;
    d.GetClientSize(cw, ch);
    d.GetWindowSize(ww, wh);
    EXPECT_EQ(cw, clientW);
    EXPECT_EQ(ch, clientH);
    EXPECT_EQ(ww, windowW);
    EXPECT_EQ(wh, windowH);
}

inline Rect XGeometry(unsigned long xid) {
    qtest::RunResult r = qtest::Run({"xwininfo", "-id", std::to_string(xid)});
    auto field = [&r](const char* name) {
        const std::size_t at = r.out.find(name);
        return at == std::string::npos ? -1.0 : std::atof(r.out.c_str() + at + std::strlen(name));
    };
    return Rect{field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
}

inline bool IsGrey(const Shot& s, int x, int y, int level) {
    int r, g, b;
    s.Pixel(x, y, r, g, b);
    return std::abs(r - level) <= 2 && std::abs(g - level) <= 2 && std::abs(b - level) <= 2;
}

// The brightest pixel of a rectangle of the screenshot (the sum of its channels).
inline int Brightest(const Shot& s, const Rect& r) {
    int best = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
            int cr, cg, cb;
            s.Pixel(x, y, cr, cg, cb);
            best = std::max(best, cr + cg + cb);
        }
    return best;
}

// WM_NAME and _NET_WM_NAME of an X window, read by xprop; an absent property reads "(none)" and
// an empty one "".
inline std::map<std::string, std::string> XTitle(unsigned long xid) {
    std::map<std::string, std::string> out;
    qtest::RunResult r = qtest::Run({"xprop", "-id", std::to_string(xid), "WM_NAME", "_NET_WM_NAME"});
    std::size_t start = 0;
    while (start < r.out.size()) {
        std::size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        start = end + 1;
        const std::size_t nameEnd = line.find_first_of("(:");
        if (nameEnd == std::string::npos) continue;
        const std::string name = line.substr(0, nameEnd);
        const std::size_t eq = line.find(" = ");
        if (eq == std::string::npos) {
            out[name] = "(none)";
            continue;
        }
        std::string value = line.substr(eq + 3);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        out[name] = value;
    }
    return out;
}

}  // namespace guitest
