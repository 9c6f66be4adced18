// What the parts of the window stand-in share behind <platform/ui.h>.
#pragma once

#include <platform/ui.h>

#include <gtk/gtk.h>

namespace platform::ui::detail {

// The toolkit window of a window, null when it has none (closed).
GtkWidget* WindowWidget(Window* window);
// The application window that a toolkit window belongs to, null for any other window.
Window* WindowOfGdkWindow(GdkWindow* window);
KeyEvent TranslateKey(const GdkEventKey* event);
// The toolkit widget of a view (the controls of <platform/uicontrols.h> build on it).
GtkWidget* ViewWidget(const View* view);

}  // namespace platform::ui::detail
