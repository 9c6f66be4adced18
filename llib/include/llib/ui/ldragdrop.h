// Windows that take files dropped on them, from this program or another one.
#pragma once

#include <llib/ui/ldragformats.h>
#include <llib/ui/lmacwindow.h>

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
