// Default cursors of views: a view keeps the cursor that was current when it was bound, over its
// whole bounds.
#include <llib/ui/window/lcocoaview.h>

void LViewSetDefaultCursor(NSViewHandle view, bool use) {
    if (!view) return;
    if (use)
        view->SetValue(&kDefaultCursorKey, static_cast<std::intptr_t>(platform::ui::CurrentCursor()));
    else
        view->ClearValue(&kDefaultCursorKey);
    if (LCocoaViewBase* base = LCocoaViewBase::Of(view)) base->resetCursorRects();
}

void LCocoaPaintControlImpl::resetCursorRects() {
    if (!view) return;
    if (view->HasValue(&kDefaultCursorKey))
        view->SetCursor(static_cast<platform::ui::Cursor>(view->GetValue(&kDefaultCursorKey)));
    else
        view->SetCursor(platform::ui::Cursor::Default);
}
