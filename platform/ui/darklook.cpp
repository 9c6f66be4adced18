// The dark look of the toolkit's own controls: one style sheet, installed once on the screen, whose
// rules reach a control marked with the style class "quelor-dark" (View::SetDarkLook) and the
// toolkit's parts inside it; no control draws itself differently. Its colours are the dark theme's
// palette: background 75, text white (160 disabled) with a shadow of 48 one pixel right and down
// on buttons, frames 32, fields and lists 48, button faces graded from 92 to 64 (hovered 100 to
// 75, pressed 64 to 92, the default button in blue), group titles 205, and a disabled control
// covered by 75 at alpha 150 (150/255 = 0.588).
#include "uiprivate.h"

namespace platform::ui::detail {

namespace {

// A disabled button's face under the overlay, as a second background layer.
#define QUELOR_OVERLAY "linear-gradient(rgba(75,75,75,0.588), rgba(75,75,75,0.588))"

const char kDarkLookCss[] =
    // Text of every dark control and of labels inside one; static texts have no shadow.
    ".quelor-dark, .quelor-dark label { color: #ffffff; text-shadow: none; -gtk-icon-shadow: none; }\n"
    ".quelor-dark:disabled, .quelor-dark:disabled label, .quelor-dark label:disabled { color: rgb(160,160,160); }\n"

    // Alerts: the window's background 75 behind the texts and buttons.
    "messagedialog.quelor-dark, messagedialog.quelor-dark.background, messagedialog.quelor-dark .dialog-action-area { "
    "background-color: rgb(75,75,75); background-image: none; }\n"

    // Text inputs and edit views: white on 48, a white insertion point, the frame in 32.
    "entry.quelor-dark, .quelor-dark entry, entry.quelor-dark:focus, entry.quelor-dark:backdrop { "
    "background-color: rgb(48,48,48); background-image: none; color: #ffffff; caret-color: #ffffff; "
    "border: 1px solid rgb(32,32,32); border-radius: 0; box-shadow: none; }\n"
    "entry.quelor-dark:disabled, .quelor-dark entry:disabled { background-color: rgb(48,48,48); "
    "color: rgb(160,160,160); }\n"
    "textview.quelor-dark, textview.quelor-dark text, .quelor-dark textview text { "
    "background-color: rgb(48,48,48); color: #ffffff; caret-color: #ffffff; }\n"
    "entry.quelor-dark selection, textview.quelor-dark text selection { background-color: rgb(100,100,100); "
    "color: #ffffff; }\n"

    // Push buttons and the pull-down list's button: the graded face, the 32 frame, the shadowed
    // title.
    "button.quelor-dark, .quelor-dark combobox button.combo, button.quelor-dark:backdrop { "
    "background-image: linear-gradient(to bottom, rgb(92,92,92), rgb(64,64,64)); background-color: rgb(75,75,75); "
    "border: 1px solid rgb(32,32,32); border-radius: 0; box-shadow: none; outline-color: rgba(255,255,255,0.5); "
    "color: #ffffff; }\n"
    "button.quelor-dark label, .quelor-dark combobox button.combo cellview { color: #ffffff; "
    "text-shadow: 1px 1px rgb(48,48,48); }\n"
    "button.quelor-dark:hover, .quelor-dark combobox button.combo:hover { "
    "background-image: linear-gradient(to bottom, rgb(100,100,100), rgb(75,75,75)); }\n"
    "button.quelor-dark:active, button.quelor-dark:checked, .quelor-dark combobox button.combo:active, "
    "button.quelor-dark:hover:active, button.quelor-dark:hover:checked { "
    "background-image: linear-gradient(to bottom, rgb(64,64,64), rgb(92,92,92)); }\n"
    "button.quelor-dark.default { background-image: linear-gradient(to bottom, rgb(87,132,223), rgb(47,92,183)); }\n"
    "button.quelor-dark.default:hover { "
    "background-image: linear-gradient(to bottom, rgb(106,158,255), rgb(66,118,218)); }\n"
    "button.quelor-dark.default:active { "
    "background-image: linear-gradient(to bottom, rgb(32,79,174), rgb(72,119,214)); }\n"
    "button.quelor-dark:disabled, .quelor-dark combobox button.combo:disabled { "
    "background-image: " QUELOR_OVERLAY ", linear-gradient(to bottom, rgb(92,92,92), rgb(64,64,64)); }\n"
    // The overlay covers the frame too: 32 under it shows as 57.
    "button.quelor-dark:disabled { border-color: rgb(57,57,57); }\n"
    "button.quelor-dark:disabled label { color: rgb(110,110,110); text-shadow: 1px 1px rgb(64,64,64); }\n"
    ".quelor-push.quelor-dark, .quelor-check.quelor-dark { margin: 0; }\n"

    // Check boxes and radio buttons: a box framed in black, filled 48, 64 under the pointer, 32
    // when on, the mark white; the title white or 160 with its shadow.
    "checkbutton.quelor-dark, radiobutton.quelor-dark { background: none; }\n"
    "checkbutton.quelor-dark label, radiobutton.quelor-dark label { text-shadow: 1px 1px rgb(48,48,48); }\n"
    "checkbutton.quelor-dark check, radiobutton.quelor-dark radio { background-image: none; "
    "background-color: rgb(48,48,48); border: 1px solid rgb(0,0,0); box-shadow: none; color: #ffffff; "
    "-gtk-icon-shadow: none; }\n"
    "checkbutton.quelor-dark:hover check, radiobutton.quelor-dark:hover radio { background-color: rgb(64,64,64); }\n"
    "checkbutton.quelor-dark check:checked, checkbutton.quelor-dark check:indeterminate, "
    "radiobutton.quelor-dark radio:checked { background-color: rgb(32,32,32); }\n"
    "checkbutton.quelor-dark check:disabled, radiobutton.quelor-dark radio:disabled { "
    "background-color: rgb(48,48,48); color: rgb(160,160,160); }\n"

    // Combo boxes with a text field: the field as an input, the arrow box as a button.
    ".quelor-dark combobox entry { border-right-width: 0; }\n"
    ".quelor-dark combobox arrow { color: rgb(205,205,205); -gtk-icon-shadow: none; }\n"

    // Lists and trees: 48 behind the rows, the selection 100, headers 48 framed in 100.
    ".quelor-dark treeview.view, .quelor-dark treeview.view:backdrop { background-color: rgb(48,48,48); "
    "color: #ffffff; }\n"
    ".quelor-dark treeview.view:selected, .quelor-dark treeview.view:selected:focus { "
    "background-color: rgb(100,100,100); color: #ffffff; }\n"
    ".quelor-dark treeview.view header button { background-image: none; background-color: rgb(48,48,48); "
    "color: #ffffff; border: 1px solid rgb(100,100,100); text-shadow: none; }\n"

    // Group boxes: the title 205 with its shadow, the box framed in 100 and inside it in 32.
    ".quelor-dark frame > label { color: rgb(205,205,205); text-shadow: 1px 1px rgb(48,48,48); }\n"
    ".quelor-dark frame > border { border: 1px solid rgb(100,100,100); border-radius: 4px; "
    "box-shadow: inset 0 0 0 1px rgb(32,32,32); }\n"
    // Separator lines: 32 along the top (a line one point high has no room for the lighter line
    // two pixels lower).
    ".quelor-dark separator { background-color: rgb(32,32,32); background-image: none; border: none; }\n"

    // Tab strips, whether the class is on the tab view itself or on a view around it; the frame
    // round the pages 32, as every other frame.
    ".quelor-dark notebook, notebook.quelor-dark { border-color: rgb(32,32,32); }\n"
    ".quelor-dark notebook > header, notebook.quelor-dark > header { background-color: rgb(64,64,64); "
    "border-color: rgb(32,32,32); }\n"
    ".quelor-dark notebook > header tab, notebook.quelor-dark > header tab { color: rgb(160,160,160); "
    "border-color: rgb(32,32,32); }\n"
    ".quelor-dark notebook > header tab:checked, notebook.quelor-dark > header tab:checked { "
    "background-color: rgb(75,75,75); color: #ffffff; }\n"
    ".quelor-dark notebook > stack, notebook.quelor-dark > stack { background-color: rgb(75,75,75); }\n"

    // Progress bars.
    ".quelor-dark progressbar trough { background-color: rgb(48,48,48); border: 1px solid rgb(32,32,32); }\n"

    // Scroll views and scroll bars: the bar 64 framed in 32, the knob 100 framed in 48.
    "scrolledwindow.quelor-dark, scrolledwindow.quelor-dark viewport { background-color: rgb(75,75,75); }\n"
    "scrolledwindow.quelor-dark junction { background-color: rgb(48,48,48); }\n"
    "scrolledwindow.quelor-dark scrollbar, scrollbar.quelor-dark { background-color: rgb(64,64,64); "
    "border: 1px solid rgb(32,32,32); }\n"
    "scrolledwindow.quelor-dark scrollbar slider, scrollbar.quelor-dark slider { "
    "background-color: rgb(100,100,100); border: 1px solid rgb(48,48,48); }\n";

#undef QUELOR_OVERLAY

}  // namespace

void InstallDarkLook(GdkScreen* screen) {
    static bool installed = false;
    if (installed || !screen) return;
    installed = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kDarkLookCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

}  // namespace platform::ui::detail
