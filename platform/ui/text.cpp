// Text controls on GTK: the filter, undo history, clipboard and attributes of inputs and text
// views, and the look of labels. The state of a control rides on its widget, so it lives exactly
// as long as the control.
#include <platform/uitext.h>

#include "uiprivate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace platform::ui::text {
namespace {

// A step of the undo history: the characters from `pos` went from `before` to `after`, or a
// step of the owner's (`custom`).
struct Step {
    // Positions count characters, not bytes, as the toolkit's own offsets do. Typing "ab" at 3
    // gives pos 3, before "" and after "ab"; undoing it replaces [3, 5) by "".
    long pos = 0;
    std::string before, after;
    // When this is set RunStep calls it and ignores the other fields, and Record never joins
    // typing onto such a step.
    std::function<void()> custom;
};

// Made on first need by Of and freed with the widget it hangs on. Each signal handler gets a
// pointer to it as its data, so it must not be moved or replaced while the widget lives.
struct State {
    View* view = nullptr;
    Handlers handlers;
    // Both are stacks with the latest step at the back.
    std::vector<Step> undo, redo;
    // Tells Record and RegisterUndo which stack a new step belongs to: kUndoing sends it to redo,
    // the other two to undo, and only kNormal throws the redo steps away.
    enum { kNormal, kUndoing, kRedoing } mode = kNormal;
    bool coalesce = false;     // the next user edit may join the last step
    // A counter, so that quiet stretches can nest. Report is silent as well while it is above
    // zero, so code that raised it lowers it before reporting.
    int quiet = 0;             // the program is changing the text: no filter, no history, no report
    // Set by OnBufferInsert and cleared once the text is in. It keeps OnMarkSet from taking the
    // user's own insertion for a move of the insertion point, which would drop the typing
    // attributes.
    bool inUserEdit = false;   // a text view's insertion by the user is under way
    int userAction = 0;        // a text view's user action (a replacement is a deletion and an insertion)
    bool reportPending = false;
    std::string prompt;
    // An entry with an empty value still counts as explicit: the lookup then stops there and does
    // not fall back to the character before.
    std::map<Attribute, std::string> typing;  // explicit typing attributes
    // Handed from OnBufferInsert, which works it out before the text goes in, to
    // OnBufferInsertAfter, which can tag the text once it is there.
    std::vector<std::pair<Attribute, std::string>> pendingTyping;
    GtkCssProvider* background = nullptr;
    GtkCssProvider* selection = nullptr;
    // Text views: links found in the text, and the selection as last seen (for the veto).
    bool detectLinks = false;
    // Updated at the end of OnMarkSet and passed to willChangeSelection as the old range.
    long selStart = 0, selEnd = 0;
    bool correctingSelection = false;
    ~State() {
        if (background) g_object_unref(background);
        if (selection) g_object_unref(selection);
    }
};

GtkWidget* W(const View& v) { return detail::ViewWidget(&v); }
bool IsEntry(const View& v) { return v.Kind() == ViewKind::Entry; }
bool IsTextView(const View& v) { return v.Kind() == ViewKind::TextView; }
GtkTextBuffer* Buffer(const View& v) { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(W(v))); }

// The toolkit takes only valid UTF-8.
std::string Valid(const std::string& t) {
    // The length is passed explicitly, so a NUL byte inside the string counts as invalid too and
    // is not silently taken as its end.
    if (g_utf8_validate(t.c_str(), static_cast<gssize>(t.size()), nullptr)) return t;
    gchar* v = g_utf8_make_valid(t.c_str(), static_cast<gssize>(t.size()));
    std::string out = v ? v : "";
    g_free(v);
    return out;
}

// Characters here are code points: "é" has two bytes in UTF-8 but counts as one. Mixing this with
// size() would shift each position after such a letter.
long Chars(const std::string& s) { return g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())); }

// The widget is still a view's (not being torn down).
bool Alive(GtkWidget* w) { return g_object_get_data(G_OBJECT(w), "quelor-view") != nullptr; }

// Gives null for a control that has no state yet. The const queries use this in place of Of, so
// that asking a question never connects signals.
State* Find(GtkWidget* w) { return static_cast<State*>(g_object_get_data(G_OBJECT(w), "quelor-text")); }

State& Of(View& view);

// Copies the characters of [start, end), both counted in characters. The caller keeps the range
// within the text.
std::string Slice(const View& v, long start, long end) {
    if (IsEntry(v)) {
        gchar* s = gtk_editable_get_chars(GTK_EDITABLE(W(v)), static_cast<gint>(start), static_cast<gint>(end));
        std::string out = s ? s : "";
        g_free(s);
        return out;
    }
    GtkTextBuffer* b = Buffer(v);
    GtkTextIter a, e;
    gtk_text_buffer_get_iter_at_offset(b, &a, static_cast<gint>(start));
    gtk_text_buffer_get_iter_at_offset(b, &e, static_cast<gint>(end));
    // Hidden characters are included, because the offsets count them as well.
    gchar* s = gtk_text_buffer_get_text(b, &a, &e, TRUE);
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Adds one change to the history, or joins it to the last step when both come from the user and
// the run was not broken. The user's handlers call it before the text changes, ReplaceRecorded
// calls it afterwards, so it relies on its arguments alone and never looks at the text.
void Record(State& s, long pos, std::string before, std::string after, bool user) {
    if (user && s.mode == State::kNormal && s.coalesce && !s.undo.empty() && !s.undo.back().custom) {
        Step& last = s.undo.back();
        // Typing on, backspacing and deleting forwards each make one step.
        if (before.empty() && last.before.empty() && pos == last.pos + Chars(last.after)) {
            // Typing on: with "ab" typed at 3, a "c" arriving at 5 equals 3 + 2, so the step
            // becomes "abc" at 3.
            last.after += after;
            return;
        }
        // Backspacing: after "c" was deleted at 5, deleting "b" at 4 ends at 4 + 1 = 5, so the
        // step becomes "bc" at 4. The new piece goes in front because it stood before the old one.
        if (after.empty() && last.after.empty() && pos + Chars(before) == last.pos) {
            last.before = before + last.before;
            last.pos = pos;
            return;
        }
        // Deleting forwards leaves the position where it is, so the newly deleted text goes behind
        // what was deleted earlier.
        if (after.empty() && last.after.empty() && pos == last.pos) {
            last.before += before;
            return;
        }
    }
    Step step{pos, std::move(before), std::move(after), nullptr};
    // While an undo runs, the change it makes is the way back and goes to redo. A redo puts its
    // change on undo and keeps the remaining redo steps; a fresh edit makes them meaningless, as
    // their positions belong to a text that no longer comes about.
    if (s.mode == State::kUndoing) {
        s.redo.push_back(std::move(step));
    } else {
        if (s.mode == State::kNormal) s.redo.clear();
        s.undo.push_back(std::move(step));
    }
    // Only an edit by the user can be continued by the next one; a replacement by the program
    // closes the run.
    s.coalesce = user;
}

void Report(State& s) {
    if (s.quiet == 0 && s.handlers.changed && s.view) s.handlers.changed(*s.view);
}

// Replaces [start, end) by `text` without asking the filter; the history records it.
void ReplaceRecorded(State& s, long start, long end, const std::string& text) {
    View& v = *s.view;
    // Read before anything is deleted, since the history needs the old text to bring it back.
    const std::string before = Slice(v, start, end);
    // The deletion and the insertion below raise the same signals as the user's edits. Without
    // this they would go through the filter and be recorded a second time by the handlers.
    ++s.quiet;
    if (IsEntry(v)) {
        GtkEditable* e = GTK_EDITABLE(W(v));
        gtk_editable_delete_text(e, static_cast<gint>(start), static_cast<gint>(end));
        gint pos = static_cast<gint>(start);
        gtk_editable_insert_text(e, text.c_str(), -1, &pos);
        gtk_editable_set_position(e, pos);
    } else {
        GtkTextBuffer* b = Buffer(v);
        GtkTextIter a, e;
        gtk_text_buffer_get_iter_at_offset(b, &a, static_cast<gint>(start));
        gtk_text_buffer_get_iter_at_offset(b, &e, static_cast<gint>(end));
        gtk_text_buffer_delete(b, &a, &e);
        // The deletion leaves the iterator valid at the place of the cut, and the insertion moves
        // it behind the new text, which is where the cursor then goes.
        gtk_text_buffer_insert(b, &a, text.c_str(), -1);
        gtk_text_buffer_place_cursor(b, &a);
    }
    // Lowered before Report, which would otherwise stay silent. The owner hears of the deletion
    // and insertion as one change.
    --s.quiet;
    Record(s, start, before, text, false);
    s.coalesce = false;
    Report(s);
}

// Takes the step by value, because running it pushes onto the stacks. For a step at 3 from "x" to
// "abc" it replaces [3, 6) by "x", and ReplaceRecorded records the opposite, "abc" to "x" at 3,
// which is the step for the way back.
void RunStep(State& s, Step step) {
    if (step.custom)
        step.custom();
    else
        ReplaceRecorded(s, step.pos, step.pos + Chars(step.after), step.before);
}

// ---- Signals of inputs

void OnEntryInsert(GtkEditable* e, const gchar* text, gint length, gint* position, gpointer data) {
    // Runs before the entry inserts the text, so it can still refuse or change it. Changes made by
    // the program pass through untouched while quiet is raised.
    auto* s = static_cast<State*>(data);
    if (s->quiet || !Alive(GTK_WIDGET(e))) return;
    // A negative length means the text ends at its NUL. An insertion is an edit with an empty
    // range, start and end both at the insertion position.
    Edit edit{*position, *position, std::string(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length))};
    // Kept for comparison, as the filter gets the edit by reference and may rewrite its text.
    const std::string proposed = edit.text;
    if (s->handlers.filter && !s->handlers.filter(*s->view, edit)) {
        g_signal_stop_emission_by_name(e, "insert-text");
        return;
    }
    // Records what will really go in, after the filter had its say.
    Record(*s, *position, "", edit.text, true);
    if (edit.text != proposed) {
        // The filter changed the text: the original insertion is stopped and the new text inserted
        // with this handler blocked, so that it is neither filtered nor recorded twice. The
        // position is passed on, so the cursor of the outer call ends behind the text that went
        // in.
        g_signal_stop_emission_by_name(e, "insert-text");
        g_signal_handlers_block_by_func(e, reinterpret_cast<gpointer>(OnEntryInsert), data);
        gtk_editable_insert_text(e, edit.text.c_str(), -1, position);
        g_signal_handlers_unblock_by_func(e, reinterpret_cast<gpointer>(OnEntryInsert), data);
    }
}

void OnEntryDelete(GtkEditable* e, gint start, gint end, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (s->quiet || !Alive(GTK_WIDGET(e))) return;
    // A negative end is the toolkit's way to say "up to the end of the text"; the filter and the
    // history need the real number.
    if (end < 0) end = static_cast<gint>(Length(*s->view));
    if (start >= end) return;
    Edit edit{start, end, ""};
    if (s->handlers.filter && !s->handlers.filter(*s->view, edit)) {
        g_signal_stop_emission_by_name(e, "delete-text");
        return;
    }
    // The text is still there at this point, as the entry deletes it only after this handler.
    // Later it could no longer be read for the history.
    Record(*s, start, Slice(*s->view, start, end), "", true);
}

void OnEntryChanged(GtkEditable* e, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (Alive(GTK_WIDGET(e))) Report(*s);
}

void OnActivate(GtkEntry* e, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (Alive(GTK_WIDGET(e)) && s->handlers.activate) s->handlers.activate(*s->view);
}

// ---- Signals of text views

std::string TagValue(GtkTextTag* tag, Attribute a) {
    // The attribute is stored as its number plus one, so a tag without this mark reads as 0 and
    // cannot be taken for the attribute numbered 0. Link tags are passed over in this way.
    if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tag), "quelor-attr")) != static_cast<int>(a) + 1) return std::string();
    const char* v = static_cast<const char*>(g_object_get_data(G_OBJECT(tag), "quelor-value"));
    return v ? v : "";
}

// The tags come in rising priority, so the last one with a value is the one that shows, and its
// value is returned. An empty result means the attribute is not set there.
std::string ValueAtIter(const GtkTextIter* it, Attribute a) {
    std::string out;
    GSList* tags = gtk_text_iter_get_tags(it);
    for (GSList* l = tags; l; l = l->next) {
        std::string v = TagValue(static_cast<GtkTextTag*>(l->data), a);
        if (!v.empty()) out = v;
    }
    g_slist_free(tags);
    return out;
}

// What typed text carries on from its neighbour. Indent, spacing and alignment are left out.
constexpr Attribute kCharacterAttributes[] = {Attribute::Bold,   Attribute::Italic,     Attribute::Underline,
                                              Attribute::StrikeOut, Attribute::Size,   Attribute::Family,
                                              Attribute::Foreground, Attribute::Background};

// First half of an insertion by the user: filter, typing attributes and history, before the buffer
// changes. OnBufferInsertAfter does the second half, as tags can be put only on text that is
// already in the buffer.
void OnBufferInsert(GtkTextBuffer* b, GtkTextIter* location, const gchar* text, gint length, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (s->quiet || !Alive(W(*s->view))) return;
    const long pos = gtk_text_iter_get_offset(location);
    Edit edit{pos, pos, std::string(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length))};
    const std::string proposed = edit.text;
    if (s->handlers.filter && !s->handlers.filter(*s->view, edit)) {
        g_signal_stop_emission_by_name(b, "insert-text");
        return;
    }
    // What is typed takes the typing attributes, else those of the character before it.
    s->pendingTyping.clear();
    // Works on a copy, since the buffer inserts at the original iterator and that one must stay
    // where it is. At the start of the text there is no character before, and only explicit typing
    // attributes count.
    GtkTextIter before = *location;
    const bool hasBefore = gtk_text_iter_backward_char(&before);
    for (Attribute a : kCharacterAttributes) {
        auto it = s->typing.find(a);
        // An explicit typing attribute wins even when it is empty, which then yields no attribute
        // to apply.
        std::string v = it != s->typing.end() ? it->second : hasBefore ? ValueAtIter(&before, a) : std::string();
        if (!v.empty()) s->pendingTyping.emplace_back(a, v);
    }
    Record(*s, pos, "", edit.text, true);
    s->inUserEdit = true;
    // The filter changed the text: it goes in by a nested insertion with only this handler
    // blocked. That avoids a second filtering and recording, while OnBufferInsertAfter still runs
    // for the nested insertion and finds the pending attributes. The insertion also moves the
    // caller's iterator, keeping it valid.
    if (edit.text != proposed) {
        g_signal_stop_emission_by_name(b, "insert-text");
        g_signal_handlers_block_by_func(b, reinterpret_cast<gpointer>(OnBufferInsert), data);
        gtk_text_buffer_insert(b, location, edit.text.c_str(), -1);
        g_signal_handlers_unblock_by_func(b, reinterpret_cast<gpointer>(OnBufferInsert), data);
        GtkTextIter start = *location;
        gtk_text_iter_backward_chars(&start, static_cast<gint>(Chars(edit.text)));
        for (auto& [a, v] : s->pendingTyping)
            SetAttribute(*s->view, a, v, gtk_text_iter_get_offset(&start), gtk_text_iter_get_offset(location));
        // If the filter emptied the text, nothing is inserted and OnBufferInsertAfter never runs,
        // so the pending attributes and the flag have to be cleared here.
        s->pendingTyping.clear();
        s->inUserEdit = false;
    }
}

// Connected to run after the buffer's own handler, when the iterator stands behind the new text.
void OnBufferInsertAfter(GtkTextBuffer*, GtkTextIter* location, const gchar* text, gint length, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (s->quiet || !s->inUserEdit) return;
    s->inUserEdit = false;
    const long end = gtk_text_iter_get_offset(location);
    // The start is counted back from the end: with the iterator at 7 after inserting "abc", the
    // new text is [4, 7).
    const long start = end - g_utf8_strlen(text, length);
    auto pending = std::move(s->pendingTyping);
    s->pendingTyping.clear();
    for (auto& [a, v] : pending) SetAttribute(*s->view, a, v, start, end);
}

void OnBufferDelete(GtkTextBuffer* b, GtkTextIter* start, GtkTextIter* end, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (s->quiet || !Alive(W(*s->view))) return;
    const long a = gtk_text_iter_get_offset(start), e = gtk_text_iter_get_offset(end);
    // An empty range changes nothing, so the filter is not asked and no step is recorded.
    if (a >= e) return;
    Edit edit{a, e, ""};
    if (s->handlers.filter && !s->handlers.filter(*s->view, edit)) {
        g_signal_stop_emission_by_name(b, "delete-range");
        return;
    }
    Record(*s, a, Slice(*s->view, a, e), "", true);
}

// ---- Links in text views: web addresses found in the text, marked blue and underlined.

const char kLinkTag[] = "quelor-link";

// One named tag per buffer serves all links. With `create` false a null answer means no links were
// ever marked in this buffer.
GtkTextTag* LinkTag(GtkTextBuffer* b, bool create) {
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(b), kLinkTag);
    if (!tag && create)
        tag = gtk_text_buffer_create_tag(b, kLinkTag, "foreground", "#0645ad", "underline", PANGO_UNDERLINE_SINGLE, nullptr);
    return tag;
}

}  // namespace

std::vector<std::pair<long, long>> FindLinks(const std::string& input) {
    const std::string text = Valid(input);
    std::vector<std::pair<long, long>> out;
    auto startsWith = [&](std::size_t at, const char* prefix) {
        for (std::size_t k = 0; prefix[k]; ++k)
            if (at + k >= text.size() || g_ascii_tolower(text[at + k]) != prefix[k]) return false;
        return true;
    };
    // All bytes of non-ASCII characters count as parts of a word, so an address prefix glued to an
    // accented letter does not start a link.
    auto wordChar = [](unsigned char c) { return g_ascii_isalnum(c) || c >= 0x80; };
    std::size_t i = 0;
    while (i < text.size()) {
        const bool atWordStart = i == 0 || !wordChar(static_cast<unsigned char>(text[i - 1]));
        std::size_t prefix = 0;
        if (atWordStart) {
            if (startsWith(i, "https://")) prefix = 8;
            else if (startsWith(i, "http://")) prefix = 7;
            else if (startsWith(i, "www.")) prefix = 4;
        }
        if (!prefix) {
            ++i;
            continue;
        }
        std::size_t e = i;
        while (e < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[e]);
            if (c <= ' ' || c == '<' || c == '>' || c == '"' || c == 0x7f) break;
            ++e;
        }
        // Punctuation that ends a sentence or closes a bracket around the address is not part of it.
        while (e > i + prefix && std::strchr(".,;:!?)]}'", text[e - 1])) --e;
        if (e > i + prefix) {
            // Byte positions become character offsets here, which the buffer needs: after "é " the
            // byte position 3 is the character offset 2.
            const long a = g_utf8_pointer_to_offset(text.c_str(), text.c_str() + i);
            out.emplace_back(a, a + g_utf8_pointer_to_offset(text.c_str() + i, text.c_str() + e));
        }
        // Goes on behind the address. Punctuation cut from its end is looked at again as ordinary
        // text.
        i = std::max(e, i + 1);
    }
    return out;
}

namespace {

// Marks everything afresh: the old marks come off the whole text, then each link found is tagged.
// Applying a tag does not raise the buffer's "changed" signal, so OnBufferChanged can call this
// without calling itself again.
void MarkLinks(State& s) {
    GtkTextBuffer* b = Buffer(*s.view);
    GtkTextIter a, e;
    gtk_text_buffer_get_bounds(b, &a, &e);
    GtkTextTag* tag = LinkTag(b, s.detectLinks);
    if (tag) gtk_text_buffer_remove_tag(b, tag, &a, &e);
    // Checked after the removal, so that switching the detection off also clears the marks already
    // there.
    if (!s.detectLinks) return;
    gchar* all = gtk_text_buffer_get_text(b, &a, &e, TRUE);
    const std::vector<std::pair<long, long>> links = FindLinks(all ? all : "");
    g_free(all);
    for (auto [start, end] : links) {
        gtk_text_buffer_get_iter_at_offset(b, &a, static_cast<gint>(start));
        gtk_text_buffer_get_iter_at_offset(b, &e, static_cast<gint>(end));
        gtk_text_buffer_apply_tag(b, tag, &a, &e);
    }
}

void OnBufferChanged(GtkTextBuffer*, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (!Alive(W(*s->view))) return;
    // Done before the report, so an owner that asks for LinkRanges in its changed handler gets the
    // current ones. It runs while quiet is raised as well, so text set by the program gets its
    // links too.
    if (s->detectLinks) MarkLinks(*s);
    // One action of the user is one change, even when it deletes a selection and then inserts.
    if (s->userAction > 0)
        s->reportPending = true;
    else
        Report(*s);
}

void OnUserAction(GtkTextBuffer*, gpointer data) { ++static_cast<State*>(data)->userAction; }

void OnUserActionEnd(GtkTextBuffer*, gpointer data) {
    auto* s = static_cast<State*>(data);
    // The count goes down on each call, whether or not a report is due; only the end of the
    // outermost action reports.
    if (--s->userAction > 0 || !s->reportPending) return;
    // Cleared before the owner is called, as its handler may change the text again.
    s->reportPending = false;
    if (Alive(W(*s->view))) Report(*s);
}

void OnMarkSet(GtkTextBuffer* b, GtkTextIter*, GtkTextMark* mark, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (!Alive(W(*s->view))) return;
    // The buffer holds other marks too, such as the one ScrollToEnd makes; only the two ends of
    // the selection matter here.
    if (mark != gtk_text_buffer_get_insert(b) && mark != gtk_text_buffer_get_selection_bound(b)) return;
    // The insertion point moved by itself: what is typed next takes the attributes found there.
    if (!s->inUserEdit && s->quiet == 0) {
        s->typing.clear();
        s->coalesce = false;
    }
    // The owner's correction moves the marks again: it is reported once, by the change it answers.
    if (s->correctingSelection) return;
    long start = 0, end = 0;
    GetSelection(*s->view, start, end);
    if ((start != s->selStart || end != s->selEnd) && s->handlers.willChangeSelection) {
        long newStart = start, newEnd = end;
        // The owner gets the old range and the proposed one, and may rewrite the proposed one.
        // Rewriting it to the old range refuses the move.
        s->handlers.willChangeSelection(*s->view, s->selStart, s->selEnd, newStart, newEnd);
        if (newStart != start || newEnd != end) {
            // Turned back: the selection the owner answered replaces the proposed one.
            s->correctingSelection = true;
            // This sets the marks and so enters this handler again; the flag makes those inner
            // calls return before they ask or report.
            SetSelection(*s->view, newStart, newEnd);
            s->correctingSelection = false;
            // Read back, because SetSelection clamps and orders what the owner asked for.
            GetSelection(*s->view, start, end);
        }
    }
    s->selStart = start;
    s->selEnd = end;
    // Called for each setting of either mark, even when the range is the same as last seen; only
    // willChangeSelection needs a difference.
    if (s->handlers.selectionChanged) s->handlers.selectionChanged(*s->view);
}

gboolean OnTextViewDraw(GtkWidget* w, cairo_t* cr, gpointer data) {
    auto* s = static_cast<State*>(data);
    // The prompt shows only while the text is empty. It is drawn after the view's own drawing, and
    // FALSE lets the drawing go on for other handlers.
    if (s->prompt.empty() || gtk_text_buffer_get_char_count(Buffer(*s->view)) > 0) return FALSE;
    PangoLayout* layout = gtk_widget_create_pango_layout(w, s->prompt.c_str());
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.67, 0.67, 0.67);
    cairo_move_to(cr, gtk_text_view_get_left_margin(GTK_TEXT_VIEW(w)) + 5, gtk_text_view_get_top_margin(GTK_TEXT_VIEW(w)));
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    return FALSE;
}

// ---- Signals of both

gboolean OnFocus(GtkWidget* w, GdkEventFocus* event, gpointer data) {
    auto* s = static_cast<State*>(data);
    // Gaining or losing the focus ends a run of typing, so what is typed after coming back is
    // undone separately.
    s->coalesce = false;
    if (Alive(w) && s->handlers.focus) s->handlers.focus(*s->view, event->in != 0);
    return FALSE;
}

void OnPaste(GtkWidget* w, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (!Alive(w) || !s->handlers.paste) return;
    // An owner that returns true has dealt with the paste, and stopping the signal keeps the
    // toolkit from inserting the clipboard as well.
    if (s->handlers.paste(*s->view)) g_signal_stop_emission_by_name(w, "paste-clipboard");
}

gboolean OnPress(GtkWidget* w, GdkEventButton* event, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (!Alive(w)) return FALSE;
    // A click on a link opens it, in place of placing the insertion point.
    if (s->detectLinks && s->handlers.linkClicked && event->type == GDK_BUTTON_PRESS && event->button == 1 &&
        IsTextView(*s->view) && event->window == gtk_text_view_get_window(GTK_TEXT_VIEW(w), GTK_TEXT_WINDOW_TEXT)) {
        gint wx = 0, wy = 0;
        // The event gives a place in the window, while the text is looked up by its place in the
        // buffer; the two differ once the view is scrolled.
        gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(w), GTK_TEXT_WINDOW_TEXT, static_cast<gint>(event->x),
                                              static_cast<gint>(event->y), &wx, &wy);
        GtkTextIter at;
        GtkTextTag* tag = LinkTag(Buffer(*s->view), false);
        if (tag && gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(w), &at, wx, wy) && gtk_text_iter_has_tag(&at, tag)) {
            GtkTextIter a = at, e = at;
            // From the clicked character to both ends of the link: in a link at [4, 13) a click at
            // 8 goes back to 4 and on to 13. The check for the start is needed because searching
            // backwards from the first character would find an earlier link or none.
            if (!gtk_text_iter_starts_tag(&a, tag)) gtk_text_iter_backward_to_tag_toggle(&a, tag);
            if (!gtk_text_iter_ends_tag(&e, tag)) gtk_text_iter_forward_to_tag_toggle(&e, tag);
            gchar* t = gtk_text_iter_get_text(&a, &e);
            const std::string url = t ? t : "";
            g_free(t);
            s->handlers.linkClicked(*s->view, url);
            return TRUE;
        }
    }
    if (!s->handlers.mouseDown) return FALSE;
    // Releases and triple clicks are not passed on. The toolkit sends a double click as two single
    // presses followed by this type, so the owner sees click counts of 1, 1 and 2.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS) return FALSE;
    MouseEvent m;
    m.button = static_cast<int>(event->button);
    m.x = event->x;
    m.y = event->y;
    m.down = true;
    m.clicks = event->type == GDK_2BUTTON_PRESS ? 2 : 1;
    return s->handlers.mouseDown(*s->view, m) ? TRUE : FALSE;
}

gboolean OnKey(GtkWidget* w, GdkEventKey* event, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (!Alive(w)) return FALSE;
    // Leaves out Caps Lock and Num Lock, which would otherwise make the exact comparisons below
    // fail.
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    // With Shift held the key arrives as a capital Z, so it is lowered before comparing.
    const guint key = gdk_keyval_to_lower(event->keyval);
    // The shortcuts are used up here even when there is nothing to undo, and the owner's keyDown
    // never sees them.
    if (key == GDK_KEY_z && mods == GDK_CONTROL_MASK) {
        Undo(*s->view);
        return TRUE;
    }
    if ((key == GDK_KEY_z && mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) || (key == GDK_KEY_y && mods == GDK_CONTROL_MASK)) {
        Redo(*s->view);
        return TRUE;
    }
    if (s->handlers.keyDown && s->handlers.keyDown(*s->view, detail::TranslateKey(event))) return TRUE;
    return FALSE;
}

// Gives the control's state, and on the first call makes it and connects the signals. Later calls
// only find it, so the handlers are connected once. The signals differ between inputs and text
// views, since a text view's changes happen in its buffer.
State& Of(View& view) {
    GtkWidget* w = W(view);
    if (State* s = Find(w)) return *s;
    auto* s = new State;
    s->view = &view;
    // The widget owns the state from here on and deletes it when it goes.
    g_object_set_data_full(G_OBJECT(w), "quelor-text", s, [](gpointer p) { delete static_cast<State*>(p); });
    g_signal_connect(w, "focus-in-event", G_CALLBACK(OnFocus), s);
    g_signal_connect(w, "focus-out-event", G_CALLBACK(OnFocus), s);
    g_signal_connect(w, "button-press-event", G_CALLBACK(OnPress), s);
    g_signal_connect(w, "key-press-event", G_CALLBACK(OnKey), s);
    if (IsEntry(view)) {
        g_signal_connect(w, "insert-text", G_CALLBACK(OnEntryInsert), s);
        g_signal_connect(w, "delete-text", G_CALLBACK(OnEntryDelete), s);
        g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), s);
        g_signal_connect(w, "activate", G_CALLBACK(OnActivate), s);
        g_signal_connect(w, "paste-clipboard", G_CALLBACK(OnPaste), s);
    } else if (IsTextView(view)) {
        GtkTextBuffer* b = Buffer(view);
        g_signal_connect(b, "insert-text", G_CALLBACK(OnBufferInsert), s);
        // Must come after the buffer's own handler, so that the inserted text is there to be
        // tagged.
        g_signal_connect_after(b, "insert-text", G_CALLBACK(OnBufferInsertAfter), s);
        g_signal_connect(b, "delete-range", G_CALLBACK(OnBufferDelete), s);
        g_signal_connect(b, "changed", G_CALLBACK(OnBufferChanged), s);
        g_signal_connect(b, "begin-user-action", G_CALLBACK(OnUserAction), s);
        g_signal_connect(b, "end-user-action", G_CALLBACK(OnUserActionEnd), s);
        g_signal_connect(b, "mark-set", G_CALLBACK(OnMarkSet), s);
        g_signal_connect_after(w, "draw", G_CALLBACK(OnTextViewDraw), s);
        g_signal_connect(w, "paste-clipboard", G_CALLBACK(OnPaste), s);
        // The buffer outlives no view; its handlers go with the widget.
        g_object_set_data_full(G_OBJECT(w), "quelor-text-buffer", g_object_ref(b), [](gpointer p) {
            // The handlers hold a pointer to the state, which is freed with the widget, so a
            // buffer that something else still holds must not call them again. Each function
            // connected to the buffer above is named here, and a new one has to be added to both
            // places.
            g_signal_handlers_disconnect_matched(p, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                 reinterpret_cast<gpointer>(OnBufferInsert), nullptr);
            g_signal_handlers_disconnect_matched(p, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                 reinterpret_cast<gpointer>(OnBufferInsertAfter), nullptr);
            g_signal_handlers_disconnect_matched(p, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                 reinterpret_cast<gpointer>(OnBufferDelete), nullptr);
            g_signal_handlers_disconnect_matched(p, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                 reinterpret_cast<gpointer>(OnBufferChanged), nullptr);
            for (auto f : {reinterpret_cast<gpointer>(OnMarkSet), reinterpret_cast<gpointer>(OnUserAction),
                           reinterpret_cast<gpointer>(OnUserActionEnd)})
                g_signal_handlers_disconnect_matched(p, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, f, nullptr);
            // Gives back the reference taken when this was attached, which kept the buffer valid
            // until the handlers were off.
            g_object_unref(p);
        });
    }
    return *s;
}

// Channels from 0 to 1 become whole numbers up to 255, rounded by adding a half: 0.5 gives 127.5 +
// 0.5 = 128. Alpha stays a fraction.
std::string CssColor(const draw::Color& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", static_cast<int>(c.r * 255 + 0.5), static_cast<int>(c.g * 255 + 0.5),
                  static_cast<int>(c.b * 255 + 0.5), c.a);
    return buf;
}

// Puts a control's style sheet in place of the one before, so sheets do not pile up on repeated
// calls. The slot owns one reference and is null when no sheet is set; empty CSS just removes the
// old one.
void SetCss(GtkWidget* w, GtkCssProvider*& provider, const std::string& css) {
    GtkStyleContext* sc = gtk_widget_get_style_context(w);
    if (provider) {
        gtk_style_context_remove_provider(sc, GTK_STYLE_PROVIDER(provider));
        g_object_unref(provider);
        provider = nullptr;
    }
    if (css.empty()) return;
    provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    // One above the application's priority, so this colour wins over sheets added at that level.
    gtk_style_context_add_provider(sc, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// There is one tag for each pair of attribute and value, found by a name made of both, so setting
// the same value many times does not fill the table with copies.
GtkTextTag* TagFor(GtkTextBuffer* b, Attribute a, const std::string& v) {
    const std::string name = "quelor-" + std::to_string(static_cast<int>(a)) + "=" + v;
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(b);
    if (GtkTextTag* tag = gtk_text_tag_table_lookup(table, name.c_str())) return tag;
    GtkTextTag* tag = gtk_text_buffer_create_tag(b, name.c_str(), nullptr);
    const double number = std::strtod(v.c_str(), nullptr);
    switch (a) {
        // For bold, italic, underline and strike-out the value itself is not looked at: the tag's
        // presence turns them on, and SetAttribute clears them with an empty value.
        case Attribute::Bold: g_object_set(tag, "weight", PANGO_WEIGHT_BOLD, nullptr); break;
        case Attribute::Italic: g_object_set(tag, "style", PANGO_STYLE_ITALIC, nullptr); break;
        case Attribute::Underline: g_object_set(tag, "underline", PANGO_UNDERLINE_SINGLE, nullptr); break;
        case Attribute::StrikeOut: g_object_set(tag, "strikethrough", TRUE, nullptr); break;
        case Attribute::Size: g_object_set(tag, "size-points", number, nullptr); break;
        case Attribute::Family: g_object_set(tag, "family", v.c_str(), nullptr); break;
        case Attribute::Foreground: g_object_set(tag, "foreground", v.c_str(), nullptr); break;
        case Attribute::Background: g_object_set(tag, "background", v.c_str(), nullptr); break;
        case Attribute::FirstLineIndent: g_object_set(tag, "indent", static_cast<gint>(number), nullptr); break;
        case Attribute::SpaceBefore: g_object_set(tag, "pixels-above-lines", static_cast<gint>(number), nullptr); break;
        case Attribute::SpaceAfter: g_object_set(tag, "pixels-below-lines", static_cast<gint>(number), nullptr); break;
        case Attribute::Alignment:
            g_object_set(tag, "justification",
                         v == "right" ? GTK_JUSTIFY_RIGHT : v == "center" ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT, nullptr);
            break;
    }
    // These two are what TagValue reads back. The value is kept as the text it was given, so
    // AttributeAt returns exactly what was set.
    g_object_set_data(G_OBJECT(tag), "quelor-attr", GINT_TO_POINTER(static_cast<int>(a) + 1));
    g_object_set_data_full(G_OBJECT(tag), "quelor-value", g_strdup(v.c_str()), g_free);
    return tag;
}

}  // namespace

void SetHandlers(View& view, Handlers handlers) {
    if (!IsEntry(view) && !IsTextView(view)) return;
    // Replaces the whole set of handlers, so one left empty in the new set is switched off.
    Of(view).handlers = std::move(handlers);
}

void SetDetectLinks(View& view, bool on) {
    if (!IsTextView(view)) return;
    State& s = Of(view);
    s.detectLinks = on;
    // Run at once for the text already there; later texts are handled as they change.
    MarkLinks(s);
}

bool DetectsLinks(const View& view) {
    GtkWidget* w = W(view);
    State* s = w ? Find(w) : nullptr;
    return s && s->detectLinks;
}

// Walks from one start or end of the link tag to the next and collects the ranges in order. Links
// that touch come out as one range, since a single tag has no boundary between them.
std::vector<std::pair<long, long>> LinkRanges(const View& view) {
    std::vector<std::pair<long, long>> out;
    if (!IsTextView(view)) return out;
    GtkTextBuffer* b = Buffer(view);
    GtkTextTag* tag = LinkTag(b, false);
    if (!tag) return out;
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(b, &it);
    // A link at the very start of the text has no boundary ahead of it to search for, so that case
    // is tested first.
    if (!gtk_text_iter_starts_tag(&it, tag) && !gtk_text_iter_forward_to_tag_toggle(&it, tag)) return out;
    while (!gtk_text_iter_is_end(&it) || gtk_text_iter_starts_tag(&it, tag)) {
        if (!gtk_text_iter_starts_tag(&it, tag)) {
            if (!gtk_text_iter_forward_to_tag_toggle(&it, tag)) break;
            continue;
        }
        GtkTextIter e = it;
        gtk_text_iter_forward_to_tag_toggle(&e, tag);
        out.emplace_back(gtk_text_iter_get_offset(&it), gtk_text_iter_get_offset(&e));
        it = e;
        if (!gtk_text_iter_forward_to_tag_toggle(&it, tag)) break;
    }
    return out;
}

std::string GetText(const View& view) {
    if (IsTextView(view)) return Slice(view, 0, gtk_text_buffer_get_char_count(Buffer(view)));
    return view.Text();
}

void SetText(View& view, const std::string& text) {
    if (!IsEntry(view) && !IsTextView(view)) {
        // Other kinds of view have no history or handlers here; the view sets its own text.
        view.SetText(Valid(text));
        return;
    }
    State& s = Of(view);
    const std::string valid = Valid(text);
    ++s.quiet;
    if (IsEntry(view))
        gtk_entry_set_text(GTK_ENTRY(W(view)), valid.c_str());
    else
        gtk_text_buffer_set_text(Buffer(view), valid.c_str(), -1);
    --s.quiet;
    // The old steps hold positions in the text just replaced, and running them on the new one
    // would damage it. Setting a text therefore cannot be undone; Replace can.
    s.undo.clear();
    s.redo.clear();
    s.coalesce = false;
    Report(s);
}

// Counted in characters, the unit of all positions in this interface.
long Length(const View& view) {
    if (IsTextView(view)) return gtk_text_buffer_get_char_count(Buffer(view));
    return Chars(view.Text());
}

void SetEditable(View& view, bool editable) {
    if (IsEntry(view))
        gtk_editable_set_editable(GTK_EDITABLE(W(view)), editable);
    else if (IsTextView(view))
        gtk_text_view_set_editable(GTK_TEXT_VIEW(W(view)), editable);
}

bool IsEditable(const View& view) {
    if (IsEntry(view)) return gtk_editable_get_editable(GTK_EDITABLE(W(view)));
    if (IsTextView(view)) return gtk_text_view_get_editable(GTK_TEXT_VIEW(W(view)));
    return false;
}

void SetPassword(View& view, bool password) {
    if (IsEntry(view)) gtk_entry_set_visibility(GTK_ENTRY(W(view)), !password);
}

void SetPrompt(View& view, const std::string& prompt) {
    if (!IsEntry(view) && !IsTextView(view)) return;
    Of(view).prompt = prompt;
    if (IsEntry(view)) gtk_entry_set_placeholder_text(GTK_ENTRY(W(view)), prompt.empty() ? nullptr : prompt.c_str());
    // A text view has no placeholder of its own and gets the prompt from OnTextViewDraw, so it has
    // to be drawn again to show the new one.
    gtk_widget_queue_draw(W(view));
}

std::string Prompt(const View& view) {
    const State* s = Find(W(view));
    return s ? s->prompt : std::string();
}

void GetSelection(const View& view, long& start, long& end) {
    start = end = 0;
    if (IsEntry(view)) {
        gint a = 0, e = 0;
        // Without a selection both ends are the cursor's position, so callers can always take
        // `start` as the insertion point.
        if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(W(view)), &a, &e)) a = e = gtk_editable_get_position(GTK_EDITABLE(W(view)));
        start = std::min(a, e);
        end = std::max(a, e);
    } else if (IsTextView(view)) {
        GtkTextIter a, e;
        gtk_text_buffer_get_selection_bounds(Buffer(view), &a, &e);
        start = gtk_text_iter_get_offset(&a);
        end = gtk_text_iter_get_offset(&e);
    }
}

void SetSelection(View& view, long start, long end) {
    const long n = Length(view);
    // The start is clamped first and then serves as the lower bound for the end. In a text of 5
    // characters, (3, 99) becomes (3, 5) and (9, 2) becomes (5, 5).
    start = std::clamp(start, 0L, n);
    end = std::clamp(end, start, n);
    if (IsEntry(view) || IsTextView(view)) Of(view).coalesce = false;
    if (IsEntry(view)) {
        gtk_editable_select_region(GTK_EDITABLE(W(view)), static_cast<gint>(start), static_cast<gint>(end));
    } else if (IsTextView(view)) {
        GtkTextIter a, e;
        gtk_text_buffer_get_iter_at_offset(Buffer(view), &a, static_cast<gint>(start));
        gtk_text_buffer_get_iter_at_offset(Buffer(view), &e, static_cast<gint>(end));
        // The insertion point goes to the end of the range and the fixed end to its start, so
        // extending the selection goes on from its end.
        gtk_text_buffer_select_range(Buffer(view), &e, &a);
    }
}

void Cut(View& view) {
    if (IsEntry(view) || IsTextView(view)) g_signal_emit_by_name(W(view), "cut-clipboard");
}

void Copy(View& view) {
    if (IsEntry(view) || IsTextView(view)) g_signal_emit_by_name(W(view), "copy-clipboard");
}

void Paste(View& view) {
    // Sent as the same signal the keyboard raises, so OnPaste asks the owner in both cases.
    if (IsEntry(view) || IsTextView(view)) g_signal_emit_by_name(W(view), "paste-clipboard");
}

bool Undo(View& view) {
    if (!IsEntry(view) && !IsTextView(view)) return false;
    State& s = Of(view);
    // A custom step may call back in here; a second undo in the middle of the first is refused.
    if (s.undo.empty() || s.mode != State::kNormal) return false;
    // Taken off the stack before it runs, as running it records new steps.
    Step step = std::move(s.undo.back());
    s.undo.pop_back();
    s.mode = State::kUndoing;
    RunStep(s, std::move(step));
    s.mode = State::kNormal;
    return true;
}

bool Redo(View& view) {
    if (!IsEntry(view) && !IsTextView(view)) return false;
    State& s = Of(view);
    if (s.redo.empty() || s.mode != State::kNormal) return false;
    Step step = std::move(s.redo.back());
    s.redo.pop_back();
    // With this mode the steps still waiting in redo survive. After two undos, one redo moves its
    // step to undo and the other can still be redone.
    s.mode = State::kRedoing;
    RunStep(s, std::move(step));
    s.mode = State::kNormal;
    return true;
}

bool CanUndo(const View& view) {
    const State* s = Find(W(view));
    return s && !s->undo.empty();
}

bool CanRedo(const View& view) {
    const State* s = Find(W(view));
    return s && !s->redo.empty();
}

// Lets the owner put a change of its own into the history. If its function registers the opposite
// while an undo runs, that lands in redo, so the change can be redone; a function that registers
// nothing can be undone only once.
void RegisterUndo(View& view, std::function<void()> undo) {
    if (!IsEntry(view) && !IsTextView(view)) return;
    State& s = Of(view);
    Step step{0, {}, {}, std::move(undo)};
    if (s.mode == State::kUndoing) {
        s.redo.push_back(std::move(step));
    } else {
        if (s.mode == State::kNormal) s.redo.clear();
        s.undo.push_back(std::move(step));
    }
    // Typing after this starts a step of its own.
    s.coalesce = false;
}

void Replace(View& view, long start, long end, const std::string& text) {
    if (!IsEntry(view) && !IsTextView(view)) return;
    const long n = Length(view);
    start = std::clamp(start, 0L, n);
    end = std::clamp(end, start, n);
    // The filter is not asked, but the change can be undone and is reported.
    ReplaceRecorded(Of(view), start, end, Valid(text));
}

void SetEllipsis(View& view, int mode) {
    if (view.Kind() != ViewKind::Label) return;
    if (mode == 2) {
        view.SetTruncatesTail(true);
        return;
    }
    // Tail truncation is switched off first for both other modes; mode 1 then sets the ellipsis in
    // the middle on the label itself.
    view.SetTruncatesTail(false);
    if (mode == 1) {
        GtkLabel* l = GTK_LABEL(W(view));
        gtk_label_set_ellipsize(l, PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_line_wrap(l, FALSE);
        gtk_label_set_single_line_mode(l, TRUE);
    }
}

void SetBackgroundColor(View& view, const draw::Color* color) {
    GtkWidget* w = W(view);
    // The provider's slot hangs on the widget and not in State, because labels can have a
    // background too but get no State. It is made once and freed with the widget.
    auto* holder = static_cast<GtkCssProvider**>(g_object_get_data(G_OBJECT(w), "quelor-text-background"));
    if (!holder) {
        holder = new GtkCssProvider*(nullptr);
        g_object_set_data_full(G_OBJECT(w), "quelor-text-background", holder, [](gpointer p) {
            auto* h = static_cast<GtkCssProvider**>(p);
            if (*h) g_object_unref(*h);
            delete h;
        });
    }
    // The style node that paints the background differs by kind; a null colour passes empty CSS
    // and takes the background off again.
    const char* node = IsEntry(view) ? "entry" : IsTextView(view) ? "textview text" : "label";
    SetCss(w, *holder, color ? std::string(node) + " { background-color: " + CssColor(*color) + "; background-image: none; }"
                             : std::string());
    gtk_widget_queue_draw(w);
}

void SetAlignment(View& view, Align align) {
    if (IsEntry(view))
        gtk_entry_set_alignment(GTK_ENTRY(W(view)), align == Align::Right ? 1.0f : align == Align::Center ? 0.5f : 0.0f);
    if (!IsTextView(view)) return;
    // This is the default for the whole view; a range with its own Alignment attribute keeps that
    // one.
    gtk_text_view_set_justification(GTK_TEXT_VIEW(W(view)), align == Align::Right    ? GTK_JUSTIFY_RIGHT
                                                            : align == Align::Center ? GTK_JUSTIFY_CENTER
                                                                                     : GTK_JUSTIFY_LEFT);
}

void SetWrap(View& view, bool wrap) {
    if (IsTextView(view)) gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(W(view)), wrap ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
}

void ScrollToEnd(View& view) {
    if (!IsTextView(view)) return;
    GtkTextView* tv = GTK_TEXT_VIEW(W(view));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(tv);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // One named mark is moved on later calls, so repeated scrolling does not leave marks behind in
    // the buffer.
    GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, "quelor-end");
    if (mark)
        gtk_text_buffer_move_mark(buffer, mark, &end);
    else
        mark = gtk_text_buffer_create_mark(buffer, "quelor-end", &end, FALSE);
    // Done once the lines are laid out, so a text set just before scrolls too.
    gtk_text_view_scroll_to_mark(tv, mark, 0, TRUE, 0, 1.0);
}

bool Wraps(const View& view) {
    return IsTextView(view) && gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(W(view))) != GTK_WRAP_NONE;
}

void SetAcceptsTab(View& view, bool accepts) {
    if (IsTextView(view)) gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(W(view)), accepts);
}

void SetMargins(View& view, double left, double right) {
    if (!IsTextView(view)) return;
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(W(view)), static_cast<gint>(left));
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(W(view)), static_cast<gint>(right));
}

int DisplayLineCount(const View& view) {
    if (!IsTextView(view) || gtk_text_buffer_get_char_count(Buffer(view)) == 0) return 0;
    GtkTextView* tv = GTK_TEXT_VIEW(W(view));
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(Buffer(view), &it);
    // Counts lines as laid out, so a wrapped paragraph counts more than once and the answer
    // depends on the view's width. An empty last line is not counted: "a" with a line break behind
    // it gives 1.
    int count = 1;
    while (gtk_text_view_forward_display_line(tv, &it) && !gtk_text_iter_is_end(&it)) ++count;
    return count;
}

void SetSelectionColors(View& view, const draw::Color* background, const draw::Color* foreground) {
    if (!IsTextView(view)) return;
    State& s = Of(view);
    const draw::Color clear{0, 0, 0, 0};
    // Without a background colour the selection is painted fully transparent; without a foreground
    // colour no text colour is set.
    std::string css = "textview text selection { background-color: " + CssColor(background ? *background : clear) + ";";
    if (foreground) css += " color: " + CssColor(*foreground) + ";";
    css += " }";
    SetCss(W(view), s.selection, css);
    gtk_widget_queue_draw(W(view));
}

std::string AttributeAt(const View& view, Attribute attribute, long position) {
    // The position names a character, so the last one allowed is the length minus one. Outside
    // that the answer is empty, the same as for an attribute that is not set.
    if (!IsTextView(view) || position < 0 || position >= gtk_text_buffer_get_char_count(Buffer(view))) return std::string();
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_offset(Buffer(view), &it, static_cast<gint>(position));
    return ValueAtIter(&it, attribute);
}

// Gives a range one value of an attribute, or none when the value is empty. Other attributes there
// stay. With size 12 on [0, 10), setting 14 on [4, 6) leaves 12 on [0, 4) and [6, 10). The history
// does not record it.
void SetAttribute(View& view, Attribute attribute, const std::string& value, long start, long end) {
    if (!IsTextView(view)) return;
    GtkTextBuffer* b = Buffer(view);
    const long n = gtk_text_buffer_get_char_count(b);
    start = std::clamp(start, 0L, n);
    end = std::clamp(end, start, n);
    if (start == end) return;
    GtkTextIter a, e;
    gtk_text_buffer_get_iter_at_offset(b, &a, static_cast<gint>(start));
    gtk_text_buffer_get_iter_at_offset(b, &e, static_cast<gint>(end));
    // Each value has its own tag, so all tags of this attribute are gathered and taken off first;
    // otherwise old and new would overlap and their priority would decide which one shows.
    std::vector<GtkTextTag*> old;
    std::pair<Attribute, std::vector<GtkTextTag*>*> wanted(attribute, &old);
    gtk_text_tag_table_foreach(
        gtk_text_buffer_get_tag_table(b),
        [](GtkTextTag* tag, gpointer data) {
            auto* p = static_cast<std::pair<Attribute, std::vector<GtkTextTag*>*>*>(data);
            if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tag), "quelor-attr")) == static_cast<int>(p->first) + 1)
                p->second->push_back(tag);
        },
        &wanted);
    for (GtkTextTag* tag : old) gtk_text_buffer_remove_tag(b, tag, &a, &e);
    if (!value.empty()) gtk_text_buffer_apply_tag(b, TagFor(b, attribute, value), &a, &e);
}

// Gives the end of the stretch from `position` on which the attribute keeps one value, not going
// past `limit`. With bold on [2, 5), starting at 2 gives 5 and starting at 0 gives 2. An unchanged
// position means there was nothing to walk, so a caller's loop has to stop on it.
long AttributeRunEnd(const View& view, Attribute attribute, long position, long limit) {
    if (!IsTextView(view)) return position;
    limit = std::min<long>(limit, gtk_text_buffer_get_char_count(Buffer(view)));
    if (position >= limit) return position;
    const std::string first = AttributeAt(view, attribute, position);
    long p = position + 1;
    while (p < limit && AttributeAt(view, attribute, p) == first) ++p;
    return p;
}

void SetTypingAttribute(View& view, Attribute attribute, const std::string& value) {
    // Holds for text typed next and is forgotten once the insertion point moves elsewhere.
    if (IsTextView(view)) Of(view).typing[attribute] = value;
}

std::string TypingAttribute(const View& view, Attribute attribute) {
    const State* s = Find(W(view));
    if (s) {
        auto it = s->typing.find(attribute);
        if (it != s->typing.end()) return it->second;
    }
    // Without one of its own, text typed next takes what the character before the insertion point has.
    long start = 0, end = 0;
    GetSelection(view, start, end);
    // With a selection the character before its start counts, since typing would replace the
    // selection from there.
    return start > 0 ? AttributeAt(view, attribute, start - 1) : std::string();
}

// The result can be longer or shorter than the input, as "ß" becomes "SS" in capitals, so
// positions in the old text may not fit the new one.
std::string ChangeCase(const std::string& t, bool upper) {
    const std::string valid = Valid(t);
    gchar* c = upper ? g_utf8_strup(valid.c_str(), -1) : g_utf8_strdown(valid.c_str(), -1);
    std::string out = c ? c : "";
    g_free(c);
    return out;
}

}  // namespace platform::ui::text
