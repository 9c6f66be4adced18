// A real window behind the layout engine's window interface: the cells move, show and ask about the
// window's controls by id through it.
#pragma once

#include <llib/ui/layout/llayout.h>

class LMacWindow;

class LLayoutWindowOf : public LLayoutWindow {
public:
    explicit LLayoutWindowOf(LMacWindow& w) : window(w) {}

    float LayoutCharWidthPixels() const override;
    float LayoutCharHeightPixels() const override;
    void LayoutMoveControl(int id, int x, int y, int w, int h) override;
    void LayoutShowControl(int id, bool show) override;
    bool LayoutIsControlVisible(int id) const override;

    LMacWindow& window;
};
