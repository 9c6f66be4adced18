// Drag and drop between views and with other programs (the X drag-and-drop protocol). Types are
// X targets ("text/uri-list" for files). Main thread only.
#pragma once

#include <platform/ui.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::ui::dnd {

struct DropHandlers {
    // The types the view takes, the preferred first; the toolkit passes on no drag offering none.
    std::vector<std::string> types;
    // A drag came over the view offering `offered`: true accepts it. Asked once per drag. `take` is
    // the type a drop will ask for: the first of `types` offered ("" for none); it may be changed
    // to any offered type.
    std::function<bool(View&, const std::vector<std::string>& offered, double x, double y, std::string& take)> enter;
    // The pointer moved over the view during an accepted drag (view points).
    std::function<void(View&, double x, double y)> over;
    // The drag left the view without a drop.
    std::function<void(View&)> leave;
    // The drop: the data of the type to take. True when it was taken.
    std::function<bool(View&, const std::string& type, const std::vector<unsigned char>& data, double x, double y)>
        drop;
};
// Makes the view a drop target (replacing earlier handlers); ClearDropTarget ends it.
void SetDropTarget(View& view, DropHandlers handlers);
void ClearDropTarget(View& view);

// Makes the view a drag source: a press and a move of the left button starts a drag offering
// `type`, whose data `provide` gives when the target asks.
void SetDragSource(View& view, const std::string& type, std::function<std::vector<unsigned char>()> provide);

}  // namespace platform::ui::dnd
