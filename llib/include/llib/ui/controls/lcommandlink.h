// Command links: large flat buttons of a main text in a bigger font after a round bullet, with an
// explanatory note in a smaller font under it, a rounded frame, and a light face while the mouse
// is over them. A click posts the control id to the window. The view owns its command link.
#pragma once

#include <llib/ui/theme/lpaintcontrol.h>

#include <string>

class LCommandLinkButton : public LPaintControl {
public:
    // The pixel quantities of the layout from the window's dialog character units (pixels).
    struct Metrics {
        int pad = 0, indent = 0, bullet = 0, gap = 0, noteIndent = 0, noteLimit = 0;
    };
    static Metrics MetricsFor(float ux, float uy);
    // The note's wrap width for its one-line width.
    static int NoteWrapWidth(const Metrics& m, int noteWidth);
    // The preferred size from the measured texts: the main text's size and the note's height
    // within its wrap width.
    static void PreferredSize(const Metrics& m, int mainWidth, int mainHeight, int noteWidth, int noteHeight,
                              int& width, int& height);

    // A command link of 500 by 30 points at (0, 0) with the control id, made, bound and owned by
    // its view; the layout moves it later. Null when the window has no content view.
    static LCommandLinkButton* AddCommandLink(LWindow& window, int id, const char* mainText, const char* note);
    // Stores both texts without ampersands and binds the control; nothing without the id.
    void Init(LWindow& window, int id, const char* mainText, const char* note);
    using LPaintControl::Init;
    // The preferred size in pixels; 0 by 0 unbound.
    void MeasureCommandLinkButtonSizePixels(int& width, int& height) const;
    // The same for the command link behind an id; 0 by 0 for any other control.
    static void MeasureCommandLinkButtonSizePixels(const LWindow& window, int id, int& width, int& height);
    // The command link a view owns, or null.
    static LCommandLinkButton* Of(platform::ui::View* view);

    void EvMouseIn() override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    // While the link has the keyboard focus, Return, the keypad's Enter or Space post its id as a
    // click does; a dotted ring inside its frame shows the focus.
    bool EvKeyDown(LKey key) override;
    void Paint(LPaintContext& ctx) override;

    // The default button of its dialog (Return chooses it): its frame is drawn dark and twice as
    // thick, whether the mouse is over it or not.
    void SetDefault(bool isDefault);

    bool bHot = false;
    bool bPressed = false;
    bool bDefault = false;
    std::string mainText, noteText;

private:
    Metrics CurrentMetrics() const;
    // The context's font for the main text (large) or the note, at the view's backing scale; the
    // font before is kept as the previous font.
    void SetFontSize(LPaintContext& ctx, bool large) const;
    // Width and height (each rounded up) of a text in the context's font, within `limit` when
    // above 0.
    static void Measure(const LPaintContext& ctx, const std::string& text, int limit, int& width, int& height);
};
