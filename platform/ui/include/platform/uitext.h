// Text controls on GTK: single-line inputs (ViewKind::Entry), labels (ViewKind::Label) and
// multi-line text views (ViewKind::TextView, the document view of a scroll view).
//
// Text is UTF-8 (a text that is not valid UTF-8 goes in with U+FFFD for each bad sequence). Positions and lengths are counted in characters (Unicode code points). Every
// input and text view keeps its own undo history for its whole life: edits by the user are
// recorded by the control itself (typing in a row is one step), and its owner may add steps of
// its own (attribute changes). Ctrl+Z undoes, Ctrl+Shift+Z redoes. Text set by the program is no
// edit: it passes no filter and starts the history afresh.
//
// Cut, copy and paste go through the X clipboard (the CLIPBOARD selection). Main thread only.
#pragma once

#include <platform/ui.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui::text {

// One edit: the characters [start, end) are replaced by `text`.
struct Edit {
    long start = 0, end = 0;
    std::string text;
};

// What an input or a text view tells its owner. Each is optional.
struct Handlers {
    // Decides each edit by the user (typing, deleting, pasting, undoing excepted) before it is
    // made: false refuses it and nothing changes. It may change `edit.text`, which is then what
    // goes in.
    std::function<bool(View&, Edit& edit)> filter;
    // After every change of the text, by the user or the program.
    std::function<void(View&)> changed;
    // The control took (true) or lost (false) the keyboard focus.
    std::function<void(View&, bool focused)> focus;
    // Text views: the selection or the insertion point moved.
    std::function<void(View&)> selectionChanged;
    // Text views: the selection is about to move from [oldStart, oldEnd) to [newStart, newEnd)
    // (by the user or the program); the handler may change the new range, the old one turning it
    // back. Asked before selectionChanged.
    std::function<void(View&, long oldStart, long oldEnd, long& newStart, long& newEnd)> willChangeSelection;
    // Text views that detect links: a click on a link, with the link's text (it is not opened).
    std::function<void(View&, const std::string& link)> linkClicked;
    // A paste is about to happen: true takes it instead, and nothing is pasted.
    std::function<bool(View&)> paste;
    // A mouse button went down on the control, before the control's own handling (a right click
    // opens the toolkit's context menu): true takes it instead.
    std::function<bool(View&, const MouseEvent&)> mouseDown;
    // Inputs: Return was pressed.
    std::function<void(View&)> activate;
    // A key went down in the control, before the control's own handling: true takes it.
    std::function<bool(View&, const KeyEvent&)> keyDown;
};
// Attaches the handlers to an input or a text view (replacing earlier ones).
void SetHandlers(View& view, Handlers handlers);
// Text views: web addresses in the text ("http://", "https://" and "www." words, without the
// punctuation that ends them) are found after every change and shown as links, blue and
// underlined; a click on one goes to the linkClicked handler.
void SetDetectLinks(View& view, bool on);
bool DetectsLinks(const View& view);
// The links found, as character ranges [start, end).
std::vector<std::pair<long, long>> LinkRanges(const View& view);
// The web addresses in a UTF-8 text as those views find them, as character ranges [start, end),
// in order and not overlapping (invalid UTF-8 is taken as the toolkit would show it).
std::vector<std::pair<long, long>> FindLinks(const std::string& text);

// ---- Text of inputs, labels and text views
std::string GetText(const View& view);
void SetText(View& view, const std::string& text);
long Length(const View& view);  // characters

// ---- Inputs and text views
void SetEditable(View& view, bool editable);
bool IsEditable(const View& view);
// Inputs: the text shows as bullets.
void SetPassword(View& view, bool password);
// Grey text shown while the control is empty ("" for none).
void SetPrompt(View& view, const std::string& prompt);
std::string Prompt(const View& view);
// The selection [start, end); start == end is the insertion point. Outside the text, a selection
// is cut to it.
void GetSelection(const View& view, long& start, long& end);
void SetSelection(View& view, long start, long end);
void Cut(View& view);
void Copy(View& view);
// Pasting waits for the clipboard's owner: the text arrives on a later turn of the main loop.
void Paste(View& view);
bool Undo(View& view);
bool Redo(View& view);
bool CanUndo(const View& view);
bool CanRedo(const View& view);
// Adds a step of the owner's to the history: the next Undo runs `undo`. A step registered while
// an Undo runs becomes the step that Redo runs.
void RegisterUndo(View& view, std::function<void()> undo);
// Replaces [start, end) by `text` as an edit of the program that the history records (no filter).
void Replace(View& view, long start, long end, const std::string& text);

// ---- Labels
// 0 no ellipsis (wraps), 1 cut in the middle, 2 cut at the end.
void SetEllipsis(View& view, int mode);
// The background behind the control's text; null gives the theme's back.
void SetBackgroundColor(View& view, const draw::Color* color);

// ---- Text views (alignment: inputs too)
enum class Align { Left, Center, Right };
void SetAlignment(View& view, Align align);
// Lines wrap at the view's width (on) or run on to the right (off).
void SetWrap(View& view, bool wrap);
// Text views: scrolls so that the last line stands at the bottom of the visible area.
void ScrollToEnd(View& view);
bool Wraps(const View& view);
// Tab moves the focus (off) instead of going into the text (on).
void SetAcceptsTab(View& view, bool accepts);
void SetMargins(View& view, double left, double right);
// Lines as laid out on screen (wrapped lines count each); 0 when nothing is laid out.
int DisplayLineCount(const View& view);
// How the selected text looks: background and text colour (null: none, the text shows through).
void SetSelectionColors(View& view, const draw::Color* background, const draw::Color* foreground);

// Attributes of the characters of a text view. Paragraph attributes (the last four) act on whole
// lines: a line shows those of its first character.
enum class Attribute {
    Bold,             // "1"
    Italic,           // "1"
    Underline,        // "1"
    StrikeOut,        // "1"
    Size,             // points, "12" or "10.5"
    Family,           // the family name
    Foreground,       // "#rrggbb"
    Background,       // "#rrggbb"
    FirstLineIndent,  // points
    SpaceBefore,      // points
    SpaceAfter,       // points
    Alignment,        // "left", "center", "right"
};
// The attribute's value at a character; "" when the character has none (or is outside the text).
std::string AttributeAt(const View& view, Attribute attribute, long position);
// Sets the value over [start, end); "" removes the attribute there.
void SetAttribute(View& view, Attribute attribute, const std::string& value, long start, long end);
// The end of the run of characters from `position` that share one value, at most `limit`.
long AttributeRunEnd(const View& view, Attribute attribute, long position, long limit);
// What text typed next takes ("" for nothing of its own).
void SetTypingAttribute(View& view, Attribute attribute, const std::string& value);
std::string TypingAttribute(const View& view, Attribute attribute);

// The text in upper case (or lower case), by the Unicode rules.
std::string ChangeCase(const std::string& text, bool upper);

}  // namespace platform::ui::text
