// Files dropped on a window's content view reach its handler as local paths.
#include <llib/ui/lclipboard.h>
#include <llib/ui/ldragdrop.h>

#include <platform/uidnd.h>

namespace dnd = platform::ui::dnd;

// The drop callback keeps a pointer to this handler, so the handler must outlive the registration
// or be taken off with DragDropDestroy first.
void LDragDropHandler::DragDropInit(LWindow& window) {
    NSViewHandle view = window.GetHandle();
    if (!view) return;
    dnd::DropHandlers handlers;
    handlers.types = {kDragTypeFileURL};
    handlers.enter = [](platform::ui::View&, const std::vector<std::string>& offered, double, double) {
        for (const auto& t : offered)
            if (t == kDragTypeFileURL) return true;
        return false;
    };
    handlers.drop = [this](platform::ui::View& v, const std::string&, const std::vector<unsigned char>& data, double,
                           double) {
        // Lives on the stack for the length of the callback; EvDropFiles must copy what it wants
        // to keep.
        LDroppedFileData dropped;
        dropped.view = &v;
        LParseURIList(reinterpret_cast<const char*>(data.data()), data.size(), dropped.paths);
        // A drop that yields no paths is refused and EvDropFiles is not called.
        if (!dropped.paths.count) return false;
        EvDropFiles(dropped);
        return true;
    };
    dnd::SetDropTarget(*view, std::move(handlers));
}

// Needs the window's view to exist still; without it nothing is cleared.
void LDragDropHandler::DragDropDestroy(LWindow& window) {
    if (NSViewHandle view = window.GetHandle()) dnd::ClearDropTarget(*view);
}
