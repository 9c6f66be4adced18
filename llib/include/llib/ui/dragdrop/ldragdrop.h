// Windows that take files dropped on them, from this program or another one.
#pragma once

#include <llib/ui/dragdrop/ldragformats.h>
#include <llib/ui/window/lmacwindow.h>

#include <string>
#include <vector>

// What a drop of files hands to the handler: the files and the view that took them.
struct LDroppedFileData {
    LStringListTemplate<char> paths;
    NSViewHandle view = nullptr;
};

class LDragDropHandler {
public:
    virtual ~LDragDropHandler() = default;
    // Files were dropped on the window; walk them with an LDroppedFilesIterator over data.paths.
    virtual void EvDropFiles(LDroppedFileData& data) = 0;
    // Makes this handler take the files dropped on the window's content view; DragDropDestroy ends it.
    void DragDropInit(LWindow& window);
    void DragDropDestroy(LWindow& window);
};

struct LDropPoint {
    int x = 0, y = 0;
};

class LDropTargetBase {
public:
    virtual ~LDropTargetBase() = default;
    uint32_t GetDropFormat() const { return dropFormat; }
    uint32_t dropFormat = 0;
};

// A drop target for typed data on a window's content view: a drag is accepted when one of the
// types it offers (in order) has a format id the target accepts, or, failing that, when it brings
// files and the target accepts the files id. Points are window pixels (points times the backing
// scale).
class LDropTarget : public LDropTargetBase {
public:
    explicit LDropTarget(LWindow* window) : window_(window) {}
    ~LDropTarget() override;
    // Starts taking drags of the type names given (files always) on the window's content view.
    void Register(std::vector<std::string> types = {});

    virtual bool AcceptsDropFormat(uint32_t format) = 0;
    virtual void EvDragEnter(LDropPoint) {}
    virtual void EvDragOver(LDropPoint) {}
    virtual void EvDragLeave() {}
    // The target may take the data out of `data`; what is left is deleted afterwards.
    virtual void EvDrop(uint32_t format, std::unique_ptr<LDropData>& data, LDropPoint point) = 0;

    // The format id the current drag was accepted with (0 when none).
    uint32_t acceptedFormat = 0;

private:
    LDropPoint Point(double x, double y) const;
    LWindow* window_;
    bool registered_ = false;
};
