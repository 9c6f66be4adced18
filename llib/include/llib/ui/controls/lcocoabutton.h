// The state of a button of a library window (push, cool, check button, check box, radio, help,
// disclosure triangle) and of a radio-button group, attached to the platform view.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <vector>

class LCocoaButtonImpl {
public:
    // Button types and bezel styles by number, as the layout and the dark theme ask for them.
    enum : unsigned { kTypeMomentaryLight = 0, kTypePushOnOff = 1, kTypeCheckBox = 3, kTypeRadio = 4, kTypeOnOff = 6,
                      kTypeMomentaryPushIn = 7 };
    enum : unsigned { kBezelRounded = 1, kBezelRegularSquare = 2, kBezelDisclosure = 5, kBezelHelp = 9 };

    // Makes `view` (a push button, check box or radio button view) a library button of `window`.
    static LCocoaButtonImpl* Attach(NSViewHandle view, LWindow* window);
    static LCocoaButtonImpl* Of(NSViewHandle view);

    void setID(int id);
    void setCommandUp(int command);
    void setCommandDown(int command);
    void setText(const char* text);
    void getText(char* out, unsigned long size = 260) const;
    void setTypePushButton();
    void setTypeCoolButton();
    void setTypeCheckButton();
    void setTypeCheckBox();
    void setTypeRadioButton();
    void setTypeHelpButton();
    void setTypeDisclosureTriangle();
    bool isTypePushButton() const { return buttonType == kTypeMomentaryLight && bezelStyle == kBezelRounded; }
    bool isTypeCoolButton() const { return buttonType == kTypeMomentaryPushIn; }
    bool isTypeCheckButton() const { return buttonType == kTypePushOnOff; }
    bool isTypeCheckBox() const { return buttonType == kTypeCheckBox; }
    bool isTypeRadioButton() const { return buttonType == kTypeRadio; }
    bool isTypeHelpButton() const;
    bool isTypeDisclosureTriangle() const { return buttonType == kTypeOnOff && bezelStyle == kBezelDisclosure; }
    // 0 off, 1 on, -1 mixed.
    int state() const;
    void setState(int state);
    void sendCommandDown();
    void sendCommandUp();
    // A latched check button shows its title blue.
    void updateCheckTypeTextColor();
    bool isDown() const { return down && isTypeCheckButton(); }

    LWindow* pWindow = nullptr;
    bool down = false;
    NSViewHandle radioButtonGroup = nullptr;
    unsigned buttonType = kTypeMomentaryLight;
    unsigned bezelStyle = kBezelRounded;
    NSViewHandle view = nullptr;  // not retained: the view owns this object

private:
    void mouseButton(const platform::ui::MouseEvent& event);
    void handleClick();
    bool pressCommandSet() const;
};

// A radio-button group's container: disabling it remembers the children already disabled, so that
// enabling it leaves them so.
class LCocoaRadioButtonGroupImpl {
public:
    static NSViewHandle Create(const platform::ui::Rect& frame);
    static LCocoaRadioButtonGroupImpl* Of(NSViewHandle view);
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled; }

    std::vector<NSViewHandle> arrDisabledChildren;
    bool enabled = true;
    NSViewHandle view = nullptr;
};

// The control of kind T with that id when it is a scroll view whose document view is of kind T;
// null otherwise. Each scrollable control kind answers Of(view) for its own views.
template <class T>
T* ScrollableControlGetImplById(const LMacWindow& window, int id) {
    NSViewHandle v = window.GetControlHandle(id);
    if (!v || v->Kind() != platform::ui::ViewKind::Scroll || !v->DocumentView()) return nullptr;
    return T::Of(v->DocumentView());
}
