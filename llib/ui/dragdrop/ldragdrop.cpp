// Files dropped on a window's content view reach its handler as local paths.
#include <llib/ui/dragdrop/lclipboard.h>
#include <llib/ui/dragdrop/ldragdrop.h>
#include <llib/ui/dragdrop/ldragpromised.h>

#include <platform/uidnd.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace dnd = platform::ui::dnd;

void LDragDropHandler::DragDropInit(LWindow& window) {
    NSViewHandle view = window.GetHandle();
    if (!view) return;
    dnd::DropHandlers handlers;
    // Files, or a file the source promises to write where we say.
    handlers.types = {kDragTypeFileURL, dnd::kDirectSaveType};
    handlers.enter = [](platform::ui::View&, const std::vector<std::string>&, double, double, std::string& take) {
        return !take.empty();
    };
    handlers.drop = [this](platform::ui::View& v, const std::string& type, const std::vector<unsigned char>& data,
                           double, double) {
        LDroppedFileData dropped;
        dropped.view = &v;
        if (type == dnd::kDirectSaveType) {
            if (LMacPasteBoardGetPromisedFilePaths(dnd::CurrentDrag(), &v, true, dropped.paths) != 0) return false;
        } else {
            LParseURIList(reinterpret_cast<const char*>(data.data()), data.size(), dropped.paths);
        }
        if (!dropped.paths.count) return false;
        EvDropFiles(dropped);
        return true;
    };
    dnd::SetDropTarget(*view, std::move(handlers));
}

void LDragDropHandler::DragDropDestroy(LWindow& window) {
    if (NSViewHandle view = window.GetHandle()) dnd::ClearDropTarget(*view);
}

LDropTarget::~LDropTarget() {
    if (registered_ && window_ && window_->GetHandle()) dnd::ClearDropTarget(*window_->GetHandle());
}

LDropPoint LDropTarget::Point(double x, double y) const {
    double scale = window_ ? window_->GetBackingScaleFactor() : 1;
    if (scale < 1) scale = 1;
    return LDropPoint{int(x * scale), int(y * scale)};
}

void LDropTarget::Register(std::vector<std::string> types) {
    NSViewHandle view = window_ ? window_->GetHandle() : nullptr;
    if (!view) return;
    dnd::DropHandlers handlers;
    // The toolkit passes on only drags of the types the view registers; which one is taken is
    // decided per drag by AcceptsDropFormat.
    types.push_back(kDragTypeFileURL);
    types.push_back(dnd::kDirectSaveType);
    handlers.types = std::move(types);
    handlers.enter = [this](platform::ui::View&, const std::vector<std::string>& offered, double x, double y,
                            std::string& take) {
        acceptedFormat = 0;
        if (!window_ || window_->IsDestroying()) return false;
        // The first offered type whose id the target accepts; else files, when the drag brings some.
        for (const auto& t : offered) {
            uint32_t id = GetDragFormatIdFromString(t.c_str());
            if (AcceptsDropFormat(id)) {
                acceptedFormat = id;
                take = t;
                break;
            }
        }
        for (const auto& t : offered)
            if (!acceptedFormat && t == kDragTypeFileURL && AcceptsDropFormat(kDragFormatFiles)) {
                acceptedFormat = kDragFormatFiles;
                take = t;
            }
        // A promised file comes as files too; it is fetched on the drop, the only time the source
        // can be asked to write it.
        if (!acceptedFormat && AcceptsDropFormat(kDragFormatFiles) &&
            !dnd::PromisedFileName(dnd::CurrentDrag()).empty()) {
            acceptedFormat = kDragFormatFiles;
            take = dnd::kDirectSaveType;
        }
        if (!acceptedFormat) return false;
        EvDragEnter(Point(x, y));
        return true;
    };
    handlers.over = [this](platform::ui::View&, double x, double y) { EvDragOver(Point(x, y)); };
    handlers.leave = [this](platform::ui::View&) {
        EvDragLeave();
        acceptedFormat = 0;
    };
    handlers.drop = [this](platform::ui::View& v, const std::string& type, const std::vector<unsigned char>& bytes,
                           double x, double y) {
        if (!acceptedFormat) return false;
        std::unique_ptr<LDropData> data;
        if (acceptedFormat == kDragFormatFiles && type == dnd::kDirectSaveType) {
            // Promised files: in ascending order, case not counted.
            LStringListTemplate<char> paths;
            if (LMacPasteBoardGetPromisedFilePaths(dnd::CurrentDrag(), &v, true, paths) != 0 || !paths.count) {
                acceptedFormat = 0;
                return false;
            }
            std::vector<std::string> sorted(paths.items, paths.items + paths.count);
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
            auto list = std::make_unique<LDropDataFilePathList>();
            for (const std::string& p : sorted) list->paths.Add(p.c_str());
            data = std::move(list);
        } else if (acceptedFormat == kDragFormatFiles) {
            // Files: their paths, each put in front of the ones before.
            auto list = std::make_unique<LDropDataFilePathList>();
            LStringListTemplate<char> paths;
            LParseURIList(reinterpret_cast<const char*>(bytes.data()), bytes.size(), paths);
            for (size_t i = paths.count; i-- > 0;) list->paths.Add(paths.items[i]);
            data = std::move(list);
        } else {
            auto array = std::make_unique<LDropDataByteArray>();
            array->bytes.reset(new unsigned char[bytes.size() ? bytes.size() : 1]);
            if (!bytes.empty()) std::memcpy(array->bytes.get(), bytes.data(), bytes.size());
            array->length = bytes.size();
            data = std::move(array);
        }
        EvDrop(acceptedFormat, data, Point(x, y));
        acceptedFormat = 0;
        return true;
    };
    dnd::SetDropTarget(*view, std::move(handlers));
    registered_ = true;
}
