// The state of the window's text controls, attached to their platform views: inputs and their
// formatters, up-down inputs with the decimal-input value class, and multi-line edit views with
// their character and paragraph attributes. Of(view) finds a control's state (null for any other
// view). Main thread only.
#pragma once

#include <llib/ui/window/lmacwindowtext.h>
#include <platform/uitext.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What decides the texts an input may take while it is typed into.
class LTextFormatter {
public:
    enum Kind { kField, kNumber, kFilter };
    Kind kind = kField;
    std::uint64_t maximumTextLength = 0;  // UTF-16 units, 0 for none (field and number)
    bool decimal = false;                 // number: decimal mode
    std::string partial;                  // number: the last text accepted while typing
    bool hasPartial = false;
    std::int32_t minimumValue = 0;        // number: kept, not consulted
    bool (*filterFunction)(LWindow&, const char*) = nullptr;  // filter
    LWindow* window = nullptr;                                 // filter
    // Whether the input may show `text`; a refusal may give the reason to show.
    bool IsPartialStringValid(const std::string& text, std::string* error);
    void clearPartialString() {
        partial.clear();
        hasPartial = false;
    }
};

class LCocoaTextInputImpl {
public:
    // A new input view (one reference for the caller) bound to `window`.
    static NSViewHandle Create(const platform::ui::Rect& frame, LWindow* window, bool password);
    static LCocoaTextInputImpl* Of(NSViewHandle view);

    void setMaximumTextLength(std::uint64_t length);
    void setReadOnlyFlag(bool readOnly);
    void setEnabled(bool enabled);
    void setNumberOnly();
    void setFormatDecimal(bool decimal);
    void installFormatter(std::unique_ptr<LTextFormatter> formatter);
    LTextFormatter& formatter() { return *pFormatter; }
    // The input's value as a number.
    double doubleValue() const;
    int intValue() const;

    NSViewHandle view = nullptr;  // not retained: the view owns this object
    LWindow* pWindow = nullptr;
    bool bPassword = false;
    bool bReadOnlyFlag = false;
    bool textChanged = false;
    // The input's own editor is made on its first edit and keeps what it was made with.
    bool bFieldEditorMade = false;
    bool readFromPasteboardDisabled = false;
    // The up-down input around this one listens here.
    std::function<void()> onChanged, onEndEditing;
    std::function<bool(const platform::ui::KeyEvent&)> onKey;

private:
    void textDidChange();
    void textDidEndEditing();
    std::unique_ptr<LTextFormatter> pFormatter;
};

class LDecimalInputControlNotify {
public:
    virtual void DecimalInputReturn() = 0;
    virtual void DecimalInputValueSet() = 0;

protected:
    ~LDecimalInputControlNotify() = default;
};

class LCocoaInputUpDownImpl {
public:
    static NSViewHandle Create(const platform::ui::Rect& frame, LWindow* window);
    static LCocoaInputUpDownImpl* Of(NSViewHandle view);

    void setFrame(const platform::ui::Rect& frame);
    void setID(int id);
    void setReadOnly(bool readOnly);
    void setFormatDouble(int places);
    void setFormatInteger();
    void setDecimalPlaces(int places);
    void setMin(double v) { min = v; }
    void setMax(double v) { max = v; }
    void setStep(double v) { step = v; }
    void setValue(double v);
    double value() const;
    void setTextFieldValue(double v);
    void setStepperValue(double v);
    // An arrow was clicked: +1 up, -1 down.
    void stepperAction(int direction);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    int places() const { return decimalPlaces; }

    NSViewHandle view = nullptr;
    NSViewHandle textField = nullptr;
    NSViewHandle stepper = nullptr;
    LDecimalInputControlNotify* pNotify = nullptr;
    LWindow* pWindow = nullptr;
    double min = 0, max = 100, step = 1, stepperValue = 0;
    int decimalPlaces = 0;

private:
    void handleTextFieldChanged();
    void handleEndEditing();
    bool handleKey(const platform::ui::KeyEvent& key);
    void showText(double v);
};

// A decimal-number field bound to an up-down input of a window.
class LDecimalInputControl {
public:
    void Init(LWindow& window, int id);
    void SetDecimalFormat(LWindow& window, int places);
    void SetNoDecimalPlaces(LWindow& window);
    double GetValue(const LWindow& window) const;
    void SetValue(LWindow& window, double value);
    void SetMinValue(double value);
    void SetMaxValue(double value);
    void SetStep(double value);
    void HandleChange(LWindow& window, int command);

    std::uint8_t decimalPlaces = 3;
    double minimum = 0.002;
    double maximum = 3600.0;
    double step = 0.1;
    LWindow* window = nullptr;
    int controlId = 0;
    LCocoaInputUpDownImpl* control = nullptr;
    int changeCommand = -1;

private:
    void Apply();
};

// A selection or attribute range in characters of the edit view's text.
struct LTextRange {
    long loc = 0, len = 0;
    bool operator==(const LTextRange& o) const { return loc == o.loc && len == o.len; }
};

class LCocoaEditViewImpl {
public:
    static NSViewHandle Create(const platform::ui::Rect& frame, LWindow* window, const LEditFlags& flags);
    static LCocoaEditViewImpl* Of(NSViewHandle view);

    void setText(const char* text);
    void setTextFromFile(const char* path);
    // Rich text: replaces the whole text with RTF data (its bold, italic, underline, font, size and
    // colour); data that is not RTF changes nothing. getRTFTextLong assigns RTF of the whole text.
    void setRTFText(const char* bytes, unsigned long length);
    void setRTFTextFromFile(const char* path);
    void getRTFTextLong(LStringLongTemplate<char>* out) const;
    void getText(char* out, unsigned long size) const;
    std::string text() const;
    void setInt(int value);
    int getInt() const;
    void setMaximumTextLength(std::uint32_t length) { uTextMaximumLength = length; }
    void setReadonly(bool readOnly);
    void setVerticalScroll(bool on);
    void setHorizontalScroll(bool on);
    void setLeftMargin(double left, double right);
    long length() const;
    int getNumberOfLinesBasedOnLineBreaks() const;
    int getNumberOfLinesWrappedText() const;
    long getCharIndexOfLine(int line) const;
    long getLineLength(long index) const;
    int getLineFromCharIndex(long index) const;
    void setEnabled(bool enabled);
    bool isEnabled() const { return bEnabled; }

    // ---- Character attributes; an empty range means what is typed next.
    void setBold(bool on, LTextRange r);
    bool getBoldForRange(LTextRange r) const;
    void setItalic(bool on, LTextRange r);
    bool getItalicForRange(LTextRange r) const;
    void setUnderline(bool on, LTextRange r);
    bool getUnderlineForRange(LTextRange r) const;
    void setStrikeOut(bool on, LTextRange r);
    bool getStrikeOutForRange(LTextRange r) const;
    void setFontSize(double points, LTextRange r);
    double getFontSizeForRange(LTextRange r) const;
    void setFont(const char* family, LTextRange r);
    bool getFontForRange(LTextRange r, char* family) const;
    // Colours: null is none (the text's own colour is then black, the background clear).
    void setFontColor(const LGuiColor* color, LTextRange r);
    LGuiColor getFontColorForRange(LTextRange r) const;
    void setBackColor(const LGuiColor* color, LTextRange r);
    bool getBackColorForRange(LTextRange r, LGuiColor& color) const;
    // ---- Paragraph attributes: every paragraph the range touches.
    void setFirstLineHeadIndent(float points, LTextRange r);
    float getFirstLineHeadIndent(LTextRange r) const;
    void setParagraphSpaceBefore(float points, LTextRange r);
    float getParagraphSpaceBefore(LTextRange r) const;
    void setParagraphSpaceAfter(float points, LTextRange r);
    float getParagraphSpaceAfter(LTextRange r) const;
    void setAlignmentX(int alignment, LTextRange r);
    int getAlignmentX(LTextRange r) const;
    // ---- Selection
    LTextRange getSelectionRange() const;
    bool isSelectionSameCharProperties() const;
    void showSelection(bool show, bool focus);

    NSViewHandle view = nullptr;
    LWindow* pWindow = nullptr;
    bool bIsUppercase = false, bIsLowercase = false, bIsNumber = false, bIsSingleline = false, bRichText = false;
    bool bIsTextChanged = false;
    bool bIsDoubleClick = false;
    std::uint32_t uTextMaximumLength = 0xFFFFFFFF;
    bool bEnabled = true;
    LTextRange savedSelectionRange;
    bool bValidSavedSelectionRange = false;
    bool bHandlingTextChange = false;
    unsigned clickSerial = 0;
    bool hScroll = false, vScroll = false;

    void textDidChange();
    // While a remembered selection waits to be restored, a move of the selection that would lose
    // it is turned back (the change from [oldStart, oldEnd) to [newStart, newEnd) is undone).
    void willChangeSelection(long oldStart, long oldEnd, long& newStart, long& newEnd) const;

private:
    using Attribute = platform::ui::text::Attribute;
    bool filterEdit(platform::ui::text::Edit& edit);
    void focusChanged(bool focused);
    bool mouseDown(const platform::ui::MouseEvent& event);
    // A character attribute over a range (with undo) or for what is typed next.
    void setCharacter(Attribute a, const std::string& value, LTextRange r, std::function<void()> undo);
    bool allHave(Attribute a, LTextRange r) const;
    bool wholeRunFromStart(Attribute a, LTextRange r) const;
    std::string valueFor(Attribute a, LTextRange r) const;
    bool pastEnd(LTextRange r) const;
    LTextRange paragraphRange(LTextRange r) const;
    void setParagraph(Attribute a, const std::string& value, LTextRange r, std::function<void()> undo);
    float paragraphValue(Attribute a, LTextRange r) const;
};

// A rectangle in points with every edge moved to the nearest device pixel.
platform::ui::Rect LTextBackingAligned(const platform::ui::Rect& r, double scale);
// Copies text into a buffer of `size` bytes, cut before a character that does not fit whole.
void LTextCopyOut(const std::string& text, char* out, unsigned long size);
