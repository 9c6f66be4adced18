// The painted parts of the product suite window: the products pane (one row per program with its
// title, description and a "Run It Now"/"Open App" button), the "Featured Tasks" pane (task links)
// and the banner. They keep their own hit rectangles, hover state and hover texts, follow the dark
// theme with their own colours, and tell the suite window what the user chose. Main thread only.
#pragma once

#include <llib/graphics/lguiimage.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/net/lmakersuite.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/theme/lpaintcontrol.h>

#include <string>
#include <vector>

class VSuiteWindow;

// The fixed colours of the panes.
LGuiColor LSuiteProductsWindowColorBackground();  // RGB(75, 75, 75)
LGuiColor LSuiteColorDescription();               // white
LGuiColor LSuiteColorHyperlink();                 // RGB(160, 217, 255)
LGuiColor LSuiteColorHyperlinkHot();              // RGB(63, 200, 230)
LGuiColor LSuiteColorHyperlinkGreen();            // RGB(83, 215, 92)

// The name of the suite window's picture `id` in the look in use: the dark look's own tint
// ("<id>-dark") where there is one, else the picture of the id.
std::string VSuitePictureName(int id);

// What both panes share: the suite window, the control id, the fonts and the hover text.
class VSuiteTopicPane : public LPaintControl {
public:
    explicit VSuiteTopicPane(VSuiteWindow& suite) : suite(suite) {}
    void Init(LWindow& window, int id) override;
    // The hover text shown over the pane now ("" when none).
    const std::string& ToolText() const { return toolText; }

protected:
    void SetToolText(const std::string& text);
    VSuiteWindow& suite;
    int controlId = 0;
    LGuiFont smallFont, smallUnderlined, headingFont;
    LGuiImage picture;  // the pane's own picture: the task bullet, the banner's
    std::string toolText;
    LMacWindowControls::LToolTip tip;
};

// The products pane: rows of a fixed height, in the order of the window's product list.
class VSuiteProductsPane : public VSuiteTopicPane {
public:
    using VSuiteTopicPane::VSuiteTopicPane;
    void Init(LWindow& window, int id) override;
    void Paint(LPaintContext& ctx) override;
    void EvMouseMove(int x, int y) override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void EvRButtonDown(int x, int y) override;
    void EvMouseWheel(int x, int y, int delta) override;

    static constexpr int kRowHeight = 44;
    static constexpr int kVisibleRows = 8;
    static constexpr int kScrollBarWidth = 8;
    // Pane pixels of row `i` as scrolled now: the whole row and its button.
    LRectangle RowRect(int i) const;
    LRectangle ButtonRect(int i) const;
    // The row under a point and whether the point is inside its button; -1 for none.
    int RowAt(int x, int y, bool& onButton) const;
    int Hovered() const { return hovered; }
    bool HoveredButton() const { return hoveredButton; }
    // Forgets hover and press and scrolls to the top (the list was refilled).
    void Reset();
    // Scrolls so that row `i` is in view (at the top when it can be).
    void ScrollToRow(int i);
    int ScrollOffset() const { return scroll; }

private:
    void ScrollTo(int offset);
    int scroll = 0;
    LGuiFont titleFont, titleHotFont, buttonFont, descriptionFont;
    int hovered = -1;
    bool hoveredButton = false;
    int pressed = -1;
};

// The featured-tasks pane: a heading and up to three task links.
class VSuiteFeaturedPane : public VSuiteTopicPane {
public:
    using VSuiteTopicPane::VSuiteTopicPane;
    void Init(LWindow& window, int id) override;
    void Paint(LPaintContext& ctx) override;
    void EvMouseMove(int x, int y) override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    void EvRButtonDown(int x, int y) override;

    // Pane pixels of task `k`'s link (the text and to the pane's right edge).
    LRectangle TaskRect(int k) const;
    int TaskAt(int x, int y) const;
    int Hovered() const { return hovered; }
    void Reset();

private:
    int HeadingHeight() const;
    int hovered = -1;
};

// The banner: a picture of a home and the maker's name on a band of colour; a click opens the maker's home page.
class VSuiteBanner : public VSuiteTopicPane {
public:
    using VSuiteTopicPane::VSuiteTopicPane;
    void Init(LWindow& window, int id) override;
    void Paint(LPaintContext& ctx) override;
    void EvMouseIn() override;
    void EvMouseMove(int x, int y) override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    bool Hot() const { return hot; }

private:
    bool hot = false;
};
