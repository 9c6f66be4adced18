// The mouse cursor as the library sets it: the application's cursor, shown over its windows
// wherever the view under the pointer has no cursor of its own.
#pragma once

#include <platform/ui.h>

class LGuiCursor {
public:
    // The library hid the cursor; setting a cursor shows it again and clears the flag.
    static bool bHidden;

    static void SetArrow() { Set(platform::ui::Cursor::Arrow); }
    static void SetPointingHand() { Set(platform::ui::Cursor::PointingHand); }
    static void SetOpenHand() { Set(platform::ui::Cursor::OpenHand); }
    // Shows the cursor again when the library hid it and makes `cursor` the current one.
    static void Set(platform::ui::Cursor cursor);
    // Shows the cursor again when the library hid it and sets the arrow.
    static void Restore() { SetArrow(); }
};
