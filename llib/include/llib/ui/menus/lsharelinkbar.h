// The share-link bar: four small icon buttons at the right end of the tabbed toolbar's tab row.
// Three share the product's page on a network, the fourth opens the maker's page there; a right
// click offers the same four and entries to hide or show the icons. The toolbar places, paints and
// feeds the bar; the window hands the commands it does not know to
// LToolBarShareLinkBarOrButton::HandleCommand. Main thread only.
#pragma once

#include <llib/ui/menus/lmenu.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::draw {
class Canvas;
}
class LTabbedToolBar;
class LTabbedToolBarPrivate;
struct LRectangle;
class LGuiIcon;

enum : int {
    kCmShareHide = 9301,
    kCmShareShow = 9302,
    kCmShareFacebook = 9310,
    kCmShareTwitter = 9311,
    kCmShareLinkedIn = 9316,
    kCmLikeOnFacebook = 9320,
};

class LToolBarShareLinkBar {
public:
    struct sLinkButton {
        int command = 0;
        int xOffset = 0;  // from the bar's right edge (negative)
        int yOffset = 0;  // from the bar's top
        bool pressed = false;      // the press began on it
        bool drawnPressed = false; // and the pointer is on it
        int icon = 0;
        std::shared_ptr<LGuiIcon> image;
        std::string tooltip;  // at most 259 bytes
    };

    LToolBarShareLinkBar();
    ~LToolBarShareLinkBar();
    LToolBarShareLinkBar(const LToolBarShareLinkBar&) = delete;
    LToolBarShareLinkBar& operator=(const LToolBarShareLinkBar&) = delete;

    // Binds the toolbar, records its scale, adds the four buttons and fills the context menu.
    void Init(LTabbedToolBarPrivate& control);
    void AddButton(int command, const char* tooltip, int icon, int iconPressed);
    // Paints the visible bar into a canvas in control pixels.
    void DrawInto(platform::draw::Canvas& canvas);
    // A press: true when it is on a button (which becomes the pressed one).
    bool EvLButtonDown(int x, int y);
    // A release: the pressed button's command when released on it, else -1.
    int EvLButtonUp(int x, int y);
    // True when the look or the hovered button changed.
    bool EvMouseMove(int x, int y);
    // True on a button's place, visible or not.
    bool EvRButtonDown(int x, int y) const;
    // The hovered button's tip (empty: none).
    std::string GetToolTip() const;
    bool GetCurrentButtonPosition(LRectangle& r) const;
    void UpdateButtonsLayout();
    // The button under a point (0 is the rightmost), -1 when none.
    int HitTest(int x, int y) const;
    int IconSize() const;
    int Step() const;

    LCocoaMenu menu{true};
    LTabbedToolBarPrivate* control = nullptr;
    bool visible = true;
    int right = 0, top = 0;  // control pixels
    int width = 0;
    int count = 0;
    int hovered = -1, hoveredBefore = -1;
    int pressed = -1;
    std::vector<sLinkButton> buttons;
    double scale = 1.0;
};

// Where the share buttons lead. The hosts and the maker's ids are settings of the build. The
// product page is without a scheme (empty: the maker's product web host and
// "/voicechanger/index.html") and is shared percent-encoded.
struct LShareLinkEndpoints {
    std::string productPage;
    std::string socialHost = "www.facebook.com";
    std::string socialAppId = "104729584731052";
    std::string socialHome = "https://www.facebook.com/";
    std::string makerPagePath = "/TolvikSoftware";
    std::string microblogHost = "twitter.com";
    std::string professionalHost = "www.linkedin.com";
};
LShareLinkEndpoints& LShareLinkEndpointsGet();

class LToolBarShareLinkBarOrButton {
public:
    // Carries out the bar's six commands; false for any other command.
    static bool HandleCommand(LTabbedToolBar& toolbar, int command);
    // The address a share command opens (empty for the other commands). Pages are reached over
    // https even where the network offers plain http.
    static std::string AddressFor(int command);
    // Opens an address; tests put in their own.
    static void (*openWebPage)(const char* address);
};
