// Combo boxes: an editable text field with a drop-down list of entries, some of which may be
// separator lines (drawn as a line, never chosen). The view is placed, tagged and released like
// any other; it fills its frame. Main thread only.
#pragma once

#include <platform/ui.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

struct ComboEntry {
    std::string title;
    bool separator = false;
};

struct ComboHandlers {
    // The person chose the entry at this index from the list (the field shows its title already).
    std::function<void(View&, int index)> chosen;
    // The field's text changed by typing (not by ComboSetText).
    std::function<void(View&)> textChanged;
    // The field took or lost the keyboard focus.
    std::function<void(View&, bool focused)> focusChanged;
    // The list is about to open (true) or has closed (false).
    std::function<void(View&, bool open)> popupShown;
    // Asked before typed text goes in: the text the field would hold afterwards. False keeps the
    // field as it is. Deleting text is never asked about.
    std::function<bool(View&, const std::string& proposed)> acceptText;
};

// A new combo box (one reference for the caller).
View* CreateComboBox(const Rect& frame);
bool IsComboBox(const View* view);
void ComboSetHandlers(View* view, ComboHandlers handlers);
// Replaces the entries; the field's text stays and no entry is chosen afterwards.
void ComboSetEntries(View* view, const std::vector<ComboEntry>& entries);
int ComboEntryCount(const View* view);
// The field's text; setting it tells no handler.
std::string ComboText(const View* view);
void ComboSetText(View* view, const std::string& text);
// The entry shown as chosen (-1: none); setting it puts its title in the field and tells no
// handler. A separator is never chosen.
void ComboSelect(View* view, int index);
int ComboSelected(const View* view);
// The grey text the empty field shows.
void ComboSetPrompt(View* view, const std::string& prompt);
std::string ComboPrompt(const View* view);
void ComboSetEditable(View* view, bool editable);
// Opens or closes the list as a click on the arrow would.
void ComboPopup(View* view, bool open);
bool ComboIsOpen(const View* view);
// Replaces the field's selected text by `text` and selects what went in.
void ComboReplaceSelection(View* view, const std::string& text);
// Selects characters [first, last) of the field's text.
void ComboSelectText(View* view, int first, int last);
// The field's selected characters [first, last); equal when nothing is selected.
void ComboSelectedText(const View* view, int& first, int& last);
// Gives the field the keyboard focus.
void ComboFocus(View* view);
bool ComboHasFocus(const View* view);

}  // namespace platform::ui
