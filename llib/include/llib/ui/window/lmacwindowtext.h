// The text controls of a window, created and driven by control id: labels (static texts),
// single-line inputs and password inputs, up-down number inputs, multi-line edit views, and the
// window operations that set and read their text, selection and clipboard.
//
// LMacWindow takes these from LMacWindowText. Text crosses this interface as UTF-8; a fixed
// buffer is 260 bytes unless a size is given, and text cut to a buffer is cut before a character
// that does not fit whole. Rectangles are points unless named otherwise. Main thread only.
#pragma once

#include <llib/core/lstring.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/window/lguicolor.h>
#include <platform/ui.h>

#include <cstdint>
#include <string>

class LWindow;
class LMacWindow;
using NSViewHandle = platform::ui::View*;


// Creation flags of a label.
struct LStaticFlags {
    std::uint32_t nEllipsisMode = 0;  // 0 none, 1 cut in the middle, 2 cut at the end
    std::uint32_t nAlignment = 0;     // 0 left, 1 centre, 2 right; other values leave it left
    std::int32_t unused1 = 0;
    float unused2 = 0;
};

// Creation flags of an input (and of an up-down input).
struct LInputFlags {
    bool unused1 = true;
    bool bPassword = false;
    bool unused2 = false;
    bool unused3 = false;
    bool bNumberOnly = false;  // whole numbers only
    bool bReadOnly = false;
    bool unused4 = true;
    std::int32_t unused5 = 0;
    std::int32_t nAlignment = 0;  // 0 left, 1 centre, 2 right
};

// Creation flags of an edit view.
struct LEditFlags {
    bool bAutoResize = false;
    bool bLowercase = false;
    bool bUppercase = false;  // wins over lower case
    bool bNumber = false;     // digits only (without a case flag)
    bool bReadOnly = false;
    bool bBorder = false;
    bool bHorizontalScroll = false;
    bool bVerticalScroll = false;
    bool bSingleLine = false;
    bool bRichText = false;
    bool bDetectLinks = false;
    bool unused = false;
    std::int32_t nAlignment = 0;  // 0 left, 1 centre, 2 right
};

// The dark look of a label: text colour, background brush (the third colour is the one the
// label shows while disabled).
void LDarkThemeStaticInit(LWindow& window, int id, const LStaticFlags& flags, LGuiColor text, const LGuiBrush& brush,
                          LGuiColor disabled);
// The dark look of an edit view: white text on the dark field.
void LDarkThemeEditInit(LWindow& window, NSViewHandle editView);

// Number texts of inputs. Whole-number inputs accept, while typing, the empty text, "-" and an
// optional sign with digits (blanks around them allowed); `maxLength` (UTF-16 units, 0 for none)
// bounds every text. A refused text may come with the reason to show.
bool LNumberPartialStringValid(const char* text, bool decimal, std::uint64_t maxLength, std::string* error);
// The value of a text as the controls read it: blanks and a sign, then digits up to the first
// other character; 0 without digits. Whole numbers stay within int.
int LTextToInt(const char* text);
// The longest decimal number at the start (after blanks); 0 without one.
double LTextToDouble(const char* text);
// The length of UTF-8 text in UTF-16 units.
std::uint64_t LUTF16Length(const char* text);

class LMacWindowText {
public:
    // ---- Labels
    NSViewHandle AddStatic(int id, const char* text);
    NSViewHandle AddStatic(int id, const char* text, const LStaticFlags& flags);
    NSViewHandle AddStatic(int id, const LStaticFlags& flags) { return AddStatic(id, "", flags); }
    // Pixels (divided by the backing scale factor).
    NSViewHandle AddStatic(int id, const char* text, int x, int y, int w, int h);
    // Points, aligned to whole backing pixels.
    NSViewHandle AddStatic(int id, const char* text, const LStaticFlags& flags, int x, int y, int w, int h);
    void SetStaticText(int id, const char* text);
    // "" first, then the text of a label, a hyperlink or a button.
    void GetStaticText(int id, char* out) const;
    // The text of a label or a hyperlink; anything else leaves `out` as it is.
    void GetStaticText(int id, LStringLongTemplate<char>& out) const;
    void SetStaticTextColor(int id, LGuiColor color);
    void SetStaticTextBackgroundColor(int id, const LGuiBrush& brush);
    void ChangeStaticTextBackgroundColor(int id, const LGuiBrush& brush) { SetStaticTextBackgroundColor(id, brush); }
    void SetStaticTextColorAndBackground(int id, LGuiColor color, const LGuiBrush& brush);
    // The label view of an id, null for any other control.
    NSViewHandle GetStaticImpl(int id) const;

    // ---- Inputs (height 21 points)
    NSViewHandle AddInput(int id, const LInputFlags& flags);
    NSViewHandle AddInput(int id, const LInputFlags& flags, int x, int y, int w);
    void SetMaximumTextLength(int id, std::uint64_t length);  // UTF-16 units, 0 for none
    // Paste in the input becomes `command` (nothing is pasted); only when set before the input
    // is first edited.
    void HandleEditRightClickMenuPaste(int id, int command);
    void HandleEditClick(int id, int command);
    void HandleEditRightClick(int id, int command);
    // Whether the focused control is an editable text control.
    bool IsEditControlFocus() const;
    // The view editing a text control of this window now (the focused input or edit view).
    NSViewHandle GetInputTextView() const;

    // ---- Up-down inputs
    NSViewHandle AddInputUpDown(int id, const LInputFlags& flags);
    NSViewHandle AddInputUpDown(int id, const LInputFlags& flags, int x, int y, int w);
    void UDInit(int id, int min, int max, int step);
    void UDSetInt(int id, int value);
    int UDGetInt(int id) const;
    int UDGetIntUnclamped(int id) const;
    void HandleUDChange(int id, int command);
    void HandleUDTextFocusLost(int id, int command);

    // ---- Edit views
    NSViewHandle AddEdit(int id, const LEditFlags& flags, int x, int y, int w, int h);
    NSViewHandle AddEditUnlimited(int id);
    NSViewHandle AddStatusWindow(int id);

    // ---- Text of inputs, edit views and labels
    void SetText(int id, const char* text);
    void SetPasswordText(int id, const char* text) { SetText(id, text); }
    void SetEditText(int id, const char* text) { SetText(id, text); }
    void SetEditText(int id, const LStringLongTemplate<char>& text) { SetText(id, text.c_str()); }
    // "" first, then at most size bytes (NUL included); null when the id names no text control.
    char* GetText(int id, char* out, unsigned long size) const;
    char* GetText(int id, char* out) const { return GetText(id, out, 260); }
    char* GetTextAndTrim(int id, char* out) const;
    char* GetPasswordTextAndTrim(int id, char* out) const { return GetTextAndTrim(id, out); }
    void GetText(int id, LStringLongTemplate<char>& out) const;
    void GetEditText(int id, LStringLongTemplate<char>& out) const { GetText(id, out); }
    void SetInt(int id, int value);
    int GetInt(int id) const;
    // UTF-8 bytes of an input, a password input, an edit view or a button; 0 otherwise.
    int GetTextLength(int id) const;
    // UTF-16 units of an edit view or a plain input; 0 otherwise.
    int GetEditTextLength(int id) const;
    bool IsControlEdit(int id) const;

    // ---- Selection and clipboard
    void GetTextSelection(int id, unsigned& start, unsigned& end) const;
    void SetTextSelection(int id, int position);
    void SetTextSelectionAll(int id);
    void SetEditTextSelectionAll(int id);
    void EditTextCut(int id);
    void EditTextCopy(int id);
    void EditTextPaste(int id);

    // ---- Events, filter, prompt, measuring
    void HandleEditTextChange(int id, int command);
    void HandleEditTextFocusSet(int id, int command);
    void HandleEditTextFocusLost(int id, int command);
    void HandleEditControlFilter(int id, bool (*filter)(LWindow&, const char*));
    bool IsControlFocus(int id) const;
    void TextPromptSet(int id, const char* text);
    void EditPromptSet(int id, const char* text);
    int MeasureTextWidth(int id) const;

protected:
    ~LMacWindowText() = default;

private:
    LMacWindow& Self();
    const LMacWindow& Self() const;
    NSViewHandle AddInputAt(int id, const LInputFlags& flags, const platform::ui::Rect& frame);
    NSViewHandle AddInputUpDownAt(int id, const LInputFlags& flags, const platform::ui::Rect& frame);
    NSViewHandle AddStaticAt(int id, const char* text, const LStaticFlags* flags, const platform::ui::Rect& frame);
};
