// What the parts of the window stand-in share behind <platform/ui.h>.
#pragma once

#include <platform/ui.h>

#include <gtk/gtk.h>

#include <string>

namespace platform::ui::detail {

// The toolkit window of a window, null when it has none (closed).
GtkWidget* WindowWidget(Window* window);
// The application window that a toolkit window belongs to, null for any other window.
Window* WindowOfGdkWindow(GdkWindow* window);
// A wheel event's deltas (down and right positive); true when they are precise (a touchpad's).
bool ScrollDeltas(const GdkEventScroll* event, double& dx, double& dy);
KeyEvent TranslateKey(const GdkEventKey* event);
// The toolkit widget of a view (the controls of <platform/uicontrols.h> build on it).
GtkWidget* ViewWidget(const View* view);
// A text as the toolkit can show it: valid UTF-8 as it is; anything else (a file name in a legacy
// 8-bit encoding) read as Latin-1, so that every byte shows as a character.
std::string ForDisplay(const std::string& text);
// The style sheet of the dark look of controls (darklook.cpp), installed once on the screen.
void InstallDarkLook(GdkScreen* screen);
// Makes a label whose accessible object outlived it answer a reader as every other control does
// (access.cpp); once, before the first window.
void MendAccessiblesOfGoneControls();
// A painted view queued a redraw: what readers know of its controls is brought up to date soon
// after (access.cpp).
void NoteRedraw(GtkWidget* host);

// Gives `child` the whole of its fixed host (never less than the least it asks for; the host clips
// what does not fit): the toolkit wants the sizes asked for before an allocation.
inline void FillHost(GtkWidget* host, GtkWidget* child, GtkAllocation* a) {
    if (!child || !gtk_widget_get_visible(child)) return;
    GtkAllocation full = *a;
    if (gtk_widget_get_has_window(host)) full.x = full.y = 0;
    int minW = 0, minH = 0;
    gtk_widget_get_preferred_width(child, &minW, nullptr);
    gtk_widget_get_preferred_height(child, &minH, nullptr);
    full.width = full.width > minW ? full.width : minW;
    full.height = full.height > minH ? full.height : minH;
    gtk_widget_size_allocate(child, &full);
}

}  // namespace platform::ui::detail
