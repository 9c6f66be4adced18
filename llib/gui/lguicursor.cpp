// The library's mouse cursor.
#include <llib/gui/lguicursor.h>

using platform::ui::Cursor;
using platform::ui::View;

bool LGuiCursor::bHidden = false;

namespace {
View* gCursorView = nullptr;  // retained
}

void LGuiCursor::Set(View* view, Cursor cursor) {
    bHidden = false;
    if (!view) return;
    view->SetCursor(cursor);
    if (view == gCursorView) return;
    // One cursor at a time, as on a desktop with one pointer: the view that showed the library's
    // cursor before goes back to the arrow.
    view->Retain();
    if (gCursorView) {
        gCursorView->SetCursor(Cursor::Arrow);
        gCursorView->Release();
    }
    gCursorView = view;
}

void LGuiCursor::Restore() {
    bHidden = false;
    View* view = gCursorView;
    gCursorView = nullptr;
    if (!view) return;
    view->SetCursor(Cursor::Arrow);
    view->Release();
}

View* LGuiCursor::CurrentView() { return gCursorView; }
