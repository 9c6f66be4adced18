// The mouse cursor as the library sets it. The platform shows a cursor per view, so setting one
// names the view it is for: the cursor shows while the pointer is over that view. The library
// remembers the view it last set a cursor on, which Restore puts back to the arrow;
// setting a cursor on another view puts the previous one back to the arrow too.
#pragma once

#include <platform/ui.h>

class LGuiCursor {
public:
    // The library hid the cursor; setting a cursor shows it again and clears the flag.
    static bool bHidden;

    static void SetArrow(platform::ui::View* view) { Set(view, platform::ui::Cursor::Arrow); }
    static void SetPointingHand(platform::ui::View* view) { Set(view, platform::ui::Cursor::PointingHand); }
    static void SetOpenHand(platform::ui::View* view) { Set(view, platform::ui::Cursor::OpenHand); }
    // Shows the cursor again when the library hid it and sets `cursor` over `view`.
    static void Set(platform::ui::View* view, platform::ui::Cursor cursor);
    // Shows the cursor again when the library hid it and sets the arrow where the library last set
    // a cursor.
    static void Restore();
    // The view the library last set a cursor on (held until Restore), or null.
    static platform::ui::View* CurrentView();
};
