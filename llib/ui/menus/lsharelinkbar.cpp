// The share-link bar: its buttons, hit tests, clicks and hover, its context menu, and the pages
// its commands open.
#include <llib/ui/menus/lsharelinkbar.h>

#include <llib/graphics/lgeometry.h>
#include <llib/graphics/lguiimage.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <llib/ui/menus/ltabbedtoolbar.h>
#include <platform/canvas.h>

#include <cmath>

namespace {

constexpr std::size_t kLinkMax = 259;      // the share links' buffers
constexpr std::size_t kTwitterMax = 2047;  // the microblog link's

// The limit counts bytes. A string of max bytes or fewer comes back as it was; a longer one loses
// its tail.
std::string CutTo(std::string s, std::size_t max) {
    if (s.size() > max) s.resize(max);
    return s;
}

}  // namespace

// One shared object, built on the first call and handed out by reference, so a change made through
// it shows in the next address AddressFor builds.
LShareLinkEndpoints& LShareLinkEndpointsGet() {
    static LShareLinkEndpoints endpoints;
    return endpoints;
}

// ---------------------------------------------------------------------------------------------
// The bar

LToolBarShareLinkBar::LToolBarShareLinkBar() = default;

LToolBarShareLinkBar::~LToolBarShareLinkBar() { menu.Release(); }

// The factor 16/17 undoes a character height of 17 pixels, so such a window gets 16-pixel icons
// and a taller font gets larger ones. Before Init there is no control to ask, and 16 is used.
int LToolBarShareLinkBar::IconSize() const { return control ? control->MapY(16.0f / 17.0f) : 16; }

// The pitch from one button to the next: the icon and half a character of gap. With 8-pixel
// characters and a 16-pixel icon it is 16 + 4 = 20, the same as without a control.
int LToolBarShareLinkBar::Step() const { return IconSize() + (control ? control->MapX(0.5f) : 4); }

// control must be set before the first AddButton, which asks Step() for the pitch. Buttons are
// added from the right edge leftwards, so LinkedIn ends up rightmost and the Facebook like button
// leftmost. Call it once: a further call would append four more buttons and widen the bar.
void LToolBarShareLinkBar::Init(LTabbedToolBarPrivate& c) {
    control = &c;
    scale = c.Scale();
    AddButton(kCmShareLinkedIn, "Share Quelor on LinkedIn", 354, 0);
    AddButton(kCmShareTwitter, "Share Quelor on Twitter", 353, 0);
    AddButton(kCmShareFacebook, "Share Quelor on Facebook", 351, 0);
    AddButton(kCmLikeOnFacebook, "Like Tolvik Software on Facebook", 352, 0);
    menu.Create(nullptr, "Share Options");
    menu.AppendMenuItem(kCmLikeOnFacebook, "Like Tolvik Software on Facebook");
    menu.AppendMenuSeparator();
    menu.AppendMenuItem(kCmShareFacebook, "Share Quelor on Facebook");
    menu.AppendMenuItem(kCmShareTwitter, "Share Quelor on Twitter");
    menu.AppendMenuItem(kCmShareLinkedIn, "Share Quelor on LinkedIn");
    menu.AppendMenuSeparator();
    menu.AppendMenuItem(kCmShareHide, "Hide share icons");
    menu.AppendMenuItem(kCmShareShow, "Show share icons");
    // The menu starts in the state for a bar on view. ShareLinkBarShow and ShareLinkBarHide of the
    // toolbar later swap which of the two commands is enabled.
    menu.EnableMenuItem(kCmShareShow, false);
}

void LToolBarShareLinkBar::AddButton(int command, const char* tooltip, int icon, int) {
    sLinkButton b;
    b.command = command;
    b.tooltip = CutTo(tooltip ? tooltip : "", kLinkMax);
    b.icon = icon;
    b.image = std::make_shared<LGuiIcon>();
    // A button whose icon fails to load keeps its place, command and tooltip. DrawInto skips it,
    // but HitTest still finds it.
    if (!b.image->LoadFromResource(icon)) b.image.reset();
    // The width grows before the offset is taken, so offsets are negative distances from the bar's
    // right edge. With a pitch of 20 the four buttons get -20, -40, -60 and -80.
    width += Step();
    b.xOffset = -width;
    b.yOffset = 0;
    ++count;
    buttons.push_back(std::move(b));
}

void LToolBarShareLinkBar::DrawInto(platform::draw::Canvas& c) {
    if (!control || !visible) return;
    const int I = IconSize();
    for (const sLinkButton& b : buttons) {
        if (!b.image) continue;
        auto pixels = b.image->PixelsFor(scale);
        if (!pixels) continue;
        platform::draw::Context ctx(c.Native());
        ctx.DrawImage(*pixels, right + b.xOffset, top + b.yOffset, I, I, b.drawnPressed ? 0.6 : 1.0);
    }
}

int LToolBarShareLinkBar::HitTest(int x, int y) const {
    const int I = IconSize();
    // The left limit keeps the division below in range. With right at 100, four buttons and a
    // pitch of 20, x runs from 21 to 99: 99 gives index 0, 80 gives 1 and 21 gives 3. The gap
    // beside an icon counts as part of a button.
    if (y < top || y >= top + I || x < right - width + 1 || x >= right) return -1;
    const int index = (right - x) / Step();
    return index < count ? index : -1;
}

bool LToolBarShareLinkBar::EvLButtonDown(int x, int y) {
    if (!visible) return false;
    // Dropping the hover also takes away the tooltip, since GetToolTip and
    // GetCurrentButtonPosition both go by hovered.
    hovered = hoveredBefore = -1;
    pressed = HitTest(x, y);
    for (int i = 0; i < count; ++i) {
        buttons[static_cast<std::size_t>(i)].pressed = i == pressed;
        buttons[static_cast<std::size_t>(i)].drawnPressed = i == pressed;
    }
    return pressed >= 0;
}

bool LToolBarShareLinkBar::EvMouseMove(int x, int y) {
    if (!visible) return false;
    const int under = HitTest(x, y);
    // While a button is held, the hover stays as it is and only the look of the held button
    // changes, up when the pointer leaves it and down again on return. The result is then true for
    // each move.
    if (pressed >= 0) {
        buttons[static_cast<std::size_t>(pressed)].drawnPressed = under == pressed;
        return true;
    }
    hoveredBefore = hovered;
    hovered = under;
    return hovered != hoveredBefore;
}

int LToolBarShareLinkBar::EvLButtonUp(int x, int y) {
    if (!visible) return -1;
    for (sLinkButton& b : buttons) b.pressed = b.drawnPressed = false;
    const int was = pressed;
    pressed = -1;
    // A click needs press and release on the same button; sliding off before letting go cancels it
    // and gives -1.
    if (was >= 0 && HitTest(x, y) == was) return buttons[static_cast<std::size_t>(was)].command;
    return -1;
}

// This doesn't ask for visible, so a right click where a hidden bar would be still counts. That
// matters because the context menu holds the command that shows the bar again.
bool LToolBarShareLinkBar::EvRButtonDown(int x, int y) const { return HitTest(x, y) >= 0; }

std::string LToolBarShareLinkBar::GetToolTip() const {
    if (!visible || hovered < 0 || hovered >= count) return std::string();
    return buttons[static_cast<std::size_t>(hovered)].tooltip;
}

bool LToolBarShareLinkBar::GetCurrentButtonPosition(LRectangle& r) const {
    if (!visible || hovered < 0 || hovered >= count) return false;
    const sLinkButton& b = buttons[static_cast<std::size_t>(hovered)];
    r.left = right + b.xOffset;
    r.top = top + b.yOffset;
    r.right = r.left + IconSize();
    r.bottom = r.top + IconSize();
    return true;
}

// Moves the bar to a new scale by stretching the stored offsets. It relies on Init having set
// scale, which is the divisor, and does nothing while the scale is unchanged.
void LToolBarShareLinkBar::UpdateButtonsLayout() {
    if (!control) return;
    const double now = control->Scale();
    if (now == scale) return;
    for (sLinkButton& b : buttons) {
        // Lowered by a half and truncated: the negative offsets round to the nearest pixel.
        b.xOffset = static_cast<int>(b.xOffset * now / scale - 0.5);
        b.yOffset = static_cast<int>(b.yOffset * now / scale - 0.5);
    }
    scale = now;
    // The width comes from the new pitch, so that HitTest, which divides by Step(), agrees with
    // it.
    width = count * Step();
}

// ---------------------------------------------------------------------------------------------
// Commands

void (*LToolBarShareLinkBarOrButton::openWebPage)(const char* address) = LOpenWebPage;

std::string LToolBarShareLinkBarOrButton::AddressFor(int command) {
    const LShareLinkEndpoints& e = LShareLinkEndpointsGet();
    const std::string page = e.productPage.empty() ? LMakerProductWebHost() + "/voicechanger/index.html" : e.productPage;
    // The page travels as a value inside another address, so it is percent-encoded first. It is
    // cut here by itself, and the finished link is cut again below.
    const std::string a = CutTo(LPercentEncode(page.c_str()), kLinkMax);
    switch (command) {
        case kCmShareFacebook:
            return CutTo("https://" + e.socialHost + "/v4.0/dialog/share?app_id=" + e.socialAppId +
                             "&display=page&href=" + LPercentEncode("http://") + a +
                             "&redirect_uri=" + LPercentEncode(e.socialHome.c_str()),
                         kLinkMax);
        case kCmShareTwitter:
            return CutTo("https://" + e.microblogHost + "/?status=" +
                             LPercentEncode("I just downloaded Quelor Voice Changer. Try it here: ") + a,
                         kTwitterMax);
        case kCmShareLinkedIn:
            // Offered over plain http by the network; reached over https all the same.
            return CutTo("https://" + e.professionalHost + "/shareArticle?url=" + a +
                             "&title=Tolvik+Software&mini=true",
                         kLinkMax);
        case kCmLikeOnFacebook:
            return CutTo("https://" + e.socialHost + e.makerPagePath, kLinkMax);
        default:
            return std::string();
    }
}

// The result says whether the command belongs to the bar, not whether a page opened. False leaves
// the command to the caller.
bool LToolBarShareLinkBarOrButton::HandleCommand(LTabbedToolBar& toolbar, int command) {
    switch (command) {
        case kCmShareHide:
            toolbar.ShareLinkBarHide();
            return true;
        case kCmShareShow:
            if (toolbar.Private()) toolbar.Private()->ShareLinkBarShow();
            return true;
        case kCmShareFacebook:
        case kCmShareTwitter:
        case kCmShareLinkedIn:
        case kCmLikeOnFacebook: {
            const std::string address = AddressFor(command);
            // The opener is a replaceable pointer. Set to null, it opens nothing, and the command
            // still counts as handled.
            if (openWebPage) openWebPage(address.c_str());
            return true;
        }
        default:
            return false;
    }
}
