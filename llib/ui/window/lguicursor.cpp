// The library's mouse cursor.
#include <llib/ui/window/lguicursor.h>

bool LGuiCursor::bHidden = false;

void LGuiCursor::Set(platform::ui::Cursor cursor) {
    bHidden = false;
    platform::ui::SetCurrentCursor(cursor);
}
