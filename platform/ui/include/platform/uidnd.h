// Drag and drop between views and with other programs (the X drag-and-drop protocol). Types are
// X targets ("text/uri-list" for files). Main thread only.
#pragma once

#include <platform/ui.h>

#include <functional>
#include <memory>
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

// Promised files (the X direct-save protocol): the drag source names a file, the target names the
// folder, the source writes the file there and says whether it did. Offered as this type.
inline constexpr const char* kDirectSaveType = "XdndDirectSave0";

// One drag over a drop target: the same object for every call during that drag, kept alive by
// whoever holds it (so two drags are never the same object).
class Drag;
using DragRef = std::shared_ptr<Drag>;
// The drag a drop target's handler is called for; null outside the handlers.
DragRef CurrentDrag();
// The file name the drag's source promises to write: a plain name ("" when the drag promises no
// file, or names something that is no plain name: a "/", "." or "..").
std::string PromisedFileName(const DragRef& drag);
// Tells the source to write its file into `folder` (an absolute path). False when that fails.
bool SetPromisedFileFolder(const DragRef& drag, const std::string& folder);
// The path the promised file gets in the folder set last ("" before).
std::string PromisedFileLocation(const DragRef& drag);
// During a drop: asks the source to write the file now. False when the drop is over already or
// no folder was set; the source's answer comes later (PromisedFileAnswer), and the drag ends then.
bool RequestPromisedFile(const DragRef& drag);
// 0 while no answer came, 1 when the source says it wrote the file, -1 when it failed.
int PromisedFileAnswer(const DragRef& drag);

// Makes the view the source of drags promising one file: the drag proposes `name`; when a target
// names the place, `write` writes the file at that path and answers whether it did.
void SetPromisedFileSource(View& view, const std::string& name, std::function<bool(const std::string& path)> write);

}  // namespace platform::ui::dnd
