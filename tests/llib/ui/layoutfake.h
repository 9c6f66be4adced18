// A window for the layout tests without a display: it records every control move and every show or
// hide, in order, and answers visibility from what it was told.
#pragma once

#include <llib/ui/layout/llayout.h>
#include <llib/ui/layout/llayoutcells.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace layouttest {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

inline std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

class RecordingWindow : public LLayoutWindow {
public:
    explicit RecordingWindow(float charWidth = 8, float charHeight = 17) : cw(charWidth), ch(charHeight) {}

    float LayoutCharWidthPixels() const override { return cw; }
    float LayoutCharHeightPixels() const override { return ch; }
    void LayoutMoveControl(int id, int x, int y, int w, int h) override
    {
        moves[id] = {x, y, w, h};
        log << "move " << id << " " << x << " " << y << " " << w << " " << h << "\n";
    }
    void LayoutShowControl(int id, bool show) override
    {
        shown[id] = show;
        log << (show ? "show " : "hide ") << id << "\n";
    }
    bool LayoutIsControlVisible(int id) const override
    {
        auto it = shown.find(id);
        return it == shown.end() || it->second;  // controls start visible
    }

    bool Moved(int id) const { return moves.count(id) != 0; }
    Rect At(int id) const
    {
        auto it = moves.find(id);
        EXPECT_NE(it, moves.end()) << "control " << id << " never moved";
        return it == moves.end() ? Rect{-1, -1, -1, -1} : it->second;
    }
    bool Hidden(int id) const { return !LayoutIsControlVisible(id); }
    void Forget()
    {
        moves.clear();
        shown.clear();
        log.str("");
    }

    float cw, ch;
    std::map<int, Rect> moves;
    std::map<int, bool> shown;
    std::ostringstream log;
};

// A control cell {minW, minH, weights, alignments}.
inline LGUILayoutControl* Control(int id, int minW, int minH, int weightX = 0, int weightY = 0,
                                  int alignX = kLayoutAlignStart, int alignY = kLayoutAlignStart)
{
    return new LGUILayoutControl(id, LLayoutAttr(minW, minH, weightX, weightY, alignX, alignY));
}

// The cells of a table's rows, row by row.
inline std::vector<std::vector<LGUILayoutCell*>> Rows(const LGUILayoutTable& t)
{
    std::vector<std::vector<LGUILayoutCell*>> out;
    for (LGUILayoutHorizontal* row = t.rows; row; row = row->next) {
        out.emplace_back();
        for (LGUILayoutCell* c = row->first; c; c = c->next)
            out.back().push_back(c);
    }
    return out;
}

}  // namespace layouttest
