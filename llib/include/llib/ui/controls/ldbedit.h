// The dB edit: a small painted slider for a level in whole decibels. The bar fills green up to
// 0 dB and red above it, a blue handle sits at the level and the level is printed as text; the
// user drags the handle or turns the wheel. The object is kept alive by its view, and keeps its
// range and level as values of the view, so the window reads and sets them by control id.
#pragma once

#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/window/lguifont.h>
#include <llib/sound/ldb.h>

#include <string>

// Values of a dB edit's view (their addresses are the keys).
extern const char kLDBEditKey;                 // the LDBEdit, not owned
extern const char kLDBEditDestroyerKey;        // the LDBEditDestroyer, owned by the view
extern const char kLDBEditDraggingCommandKey;  // the command sent to the window while dragging
extern const char kLDBEditMinValueKey;         // the range in dB
extern const char kLDBEditMaxValueKey;
extern const char kLDBEditValueKey;            // the level in dB

class LDBEdit : public LPaintControl {
public:
    // Makes the dB edit of the painted control `id` of the window: range -36..+12 dB, the id as
    // the dragging command, the text font two units below the dialog font. Null when the id is no
    // painted control.
    static LDBEdit* DBEditInit(LWindow& window, int id);

    // Stores the range; the level is not clamped again.
    void SetRange(const LdB<signed char>& min, const LdB<signed char>& max);
    // Stores the level clamped to the range.
    void SetLevel(const LdB<signed char>& level);
    int Level() const;
    // The text shown for a level: "%ddB" of the level held to -127..127.
    static std::string LevelText(int level);
    int Min() const;
    int Max() const;

    void EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty) override;
    void EvMouseMove(int x, int y) override;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void EvMouseOut() override;
    void EvMouseWheel(int x, int y, int delta) override;
    void EvMouseHWheel(int x, int y, int delta) override { EvMouseWheel(x, y, delta); }

    bool bDragging = false;
    int iHandle = 0;     // the handle's left edge at the last paint, pixels
    LGuiFont font;       // the text font
    int iFontSize = 0;   // its size in library font units

private:
    double Scale() const;
};

// Owns a dB edit on behalf of its view: the edit goes when the view goes.
class LDBEditDestroyer {
public:
    explicit LDBEditDestroyer(LDBEdit* edit) : edit_(edit) {}
    ~LDBEditDestroyer() { delete edit_; }
    LDBEditDestroyer(const LDBEditDestroyer&) = delete;
    LDBEditDestroyer& operator=(const LDBEditDestroyer&) = delete;
    LDBEdit* dbEdit() const { return edit_; }
    void setDbEdit(LDBEdit* edit) {
        if (edit != edit_) delete edit_;
        edit_ = edit;
    }

private:
    LDBEdit* edit_;
};
