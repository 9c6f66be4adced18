// ctest-labels: gui
// Properties of the layout engine over random cell trees (tables with spans, boxes, automatic boxes,
// swap cells, wrappers, spacers and controls, a fixed set of seeds): no control is placed below its
// minimum size, the last column (row) boundary lands on the width (height) when there is weight, a
// duplicate lays out exactly as its original, stacking and swapping follow their thresholds, and
// nothing changes between a measured scale and the breakpoint it reports.
#include "layoutfake.h"

#include <map>
#include <random>
#include <vector>

namespace {

using layouttest::RecordingWindow;

// The order matters because one tree is measured at these scales in turn: it climbs to 2.0, then
// drops to 0.45 and 0.8, so state left from a wider measurement would show. Those last two also
// fall strictly between values of kThresholds.
constexpr double kScales[] = {0.3, 0.6, 1.0, 1.25, 1.5, 2.0, 0.45, 0.8};
constexpr double kThresholds[] = {0.3, 0.6, 1.0, 1.25};

// Builds a random tree by recursive descent, Root to FillTable to Node and back, drawing every
// choice from one generator. An added, removed or reordered Pick therefore changes the trees that
// the existing seeds give. The pointers gathered in controls, boxes and swaps are borrowed from
// the tree, so use them only while the root is alive.
class TreeMaker {
public:
    TreeMaker(unsigned seed, RecordingWindow& window) : rng(seed), w(window) {}

    // Both ends are included, so Pick(0, 3) == 0 holds about one time in four.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    template <class T, size_t N>
    T PickOf(const T (&items)[N])
    {
        return items[Pick(0, static_cast<int>(N) - 1)];
    }

    LGUILayoutAttributes Attributes()
    {
        // Zero is listed twice to make about half of the weights rigid.
        static constexpr int kWeights[] = {0, 0, 100, 300};
        LGUILayoutAttributes a = LLayoutAttr(Pick(0, 120), Pick(0, 40), PickOf(kWeights), PickOf(kWeights), Pick(0, 2),
                                             Pick(0, 2));
        // The maximum is drawn as an addition to the minimum, so it can equal the minimum but
        // never fall below it.
        if (Pick(0, 3) == 0)
            a.maxWidth = a.minWidth + Pick(0, 100);
        if (Pick(0, 3) == 0)
            a.maxHeight = a.minHeight + Pick(0, 50);
        return a;
    }

    LGUILayoutCell* Leaf()
    {
        if (Pick(0, 5) == 0)
            return new LGUILayoutSpacer(Attributes());
        auto* c = new LGUILayoutControl(nextId++, Attributes());
        // Ids count up from 1 without repeats, which lets a recorded move be traced back to its
        // one control. Spacers get no id and no entry.
        controls[c->id] = c;
        return c;
    }

    // Fills and closes a table that the caller has created. With oneRow, as the boxes use it,
    // there is a single row and the cells keep their default spans.
    void FillTable(LGUILayoutTable& t, int depth, bool inSwap, bool oneRow)
    {
        const int rows = oneRow ? 1 : Pick(1, 3);
        for (int r = 0; r < rows; ++r) {
            t.StartRow();
            const int cells = Pick(1, 3);
            for (int i = 0; i < cells; ++i) {
                LGUILayoutCell* c = Node(depth + 1, inSwap);
                // Spans are drawn without regard to the grid, so a cell in the last column or row
                // may reach past the cells around it.
                if (!oneRow && Pick(0, 4) == 0)
                    c->attr.spanX = 2;
                if (!oneRow && Pick(0, 5) == 0)
                    c->attr.spanY = 2;
                t.AddCell(c);
            }
            t.EndRow();
        }
        t.EndTable(w);
    }

    LGUILayoutCell* Node(int depth, bool inSwap)
    {
        // Ends the recursion. The root fills at depth 0 and its cells are made at depth 1, so
        // containers occur at depths 1 and 2 and everything at depth 3 is a leaf.
        if (depth >= 3)
            return Leaf();
        // Draws 5 to 9 fall through to the default, so about half of the nodes above the depth
        // limit are leaves as well.
        switch (Pick(0, 9)) {
        case 0: {
            auto* t = new LGUILayoutTable(&w);
            t->StartTable(w);
            FillTable(*t, depth, inSwap, false);
            return t;
        }
        case 1: {
            auto* box = new LGUILayoutHBox(&w);
            FillTable(*box, depth, inSwap, true);
            return box;
        }
        case 2: {
            auto* box = new LGUILayoutAutoHVBox(&w, PickOf(kThresholds));
            FillTable(*box, depth, inSwap, true);
            // The threshold test compares each recorded box with the scale given to the root, and
            // it makes that demand only of boxes outside swap cells.
            if (!inSwap)
                boxes.push_back(box);
            return box;
        }
        case 3:
            if (!inSwap) {
                auto* swap = new LGUILayoutResponsiveSwapCell(PickOf(kThresholds));
                // Both alternatives are built with inSwap set, so a swap cell never contains
                // another, however deep; a draw of 3 in there gives a leaf instead.
                swap->SetWideCell(Node(depth + 1, true));
                swap->SetNarrowCell(Node(depth + 1, true));
                swaps.push_back(swap);
                return swap;
            }
            return Leaf();
        case 4: {
            // A wrapper keeps its own maxima whatever its child measures: unbounded, as the
            // windows that use wrappers make them.
            LGUILayoutAttributes a = Attributes();
            a.maxWidth = a.maxHeight = kLayoutUnbounded;
            auto* wrap = new LGUILayoutWrapperCell(a);
            wrap->SetChild(Node(depth + 1, inSwap));
            return wrap;
        }
        default:
            return Leaf();
        }
    }

    LGUILayoutRootTable* Root()
    {
        auto* root = new LGUILayoutRootTable(&w);
        // With mode 1 the default scale follows the width: 320 pixels at 8 per character give 0.6,
        // where a root left in its initial mode gives 2.0.
        root->responsiveMode = 1;
        root->StartTable(w);
        FillTable(*root, 0, false, false);
        return root;
    }

    std::mt19937 rng;
    RecordingWindow& w;
    int nextId = 1;
    std::map<int, LGUILayoutControl*> controls;
    std::vector<LGUILayoutAutoHVBox*> boxes;             // measured at the root's scale
    std::vector<LGUILayoutResponsiveSwapCell*> swaps;
};

constexpr unsigned kTrees = 300;

TEST(LayoutProperties, NoControlBelowItsMinimumAndTheLastBoundaryOnTheSize)
{
    for (unsigned seed = 1; seed <= kTrees; ++seed) {
        RecordingWindow w;
        TreeMaker make(seed, w);
        std::unique_ptr<LGUILayoutRootTable> root(make.Root());
        // The same tree is laid out four times at unrelated sizes, so results kept from one layout
        // must not disturb the next.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const int width = make.Pick(0, 1400), height = make.Pick(0, 600);
            // Drops the earlier moves, so the loop below sees only what this layout placed.
            w.Forget();
            root->Layout(w, 0, 0, width, height);
            for (auto& [id, rect] : w.moves) {
                const LGUILayoutControl* c = make.controls.at(id);
                EXPECT_GE(rect.w, c->attr.minWidth) << "seed " << seed << " control " << id << " width " << width;
                EXPECT_GE(rect.h, c->attr.minHeight) << "seed " << seed << " control " << id << " height " << height;
            }
            // Read after Layout, since the minimum depends on the scale that the width led to.
            // Boundaries start at index 0, so the entry at columnCount is the right edge. Without
            // weight or spare room it stays at the minimum: a minimum of 300 in a width of 200
            // ends at 300 and overflows.
            if (root->attr.weightX > 0 && root->attr.minWidth < width) {
                EXPECT_EQ(root->colLayout.data[root->columnCount], width) << "seed " << seed;
            }
            else
                EXPECT_EQ(root->colLayout.data[root->columnCount], root->attr.minWidth) << "seed " << seed;
            if (root->attr.weightY > 0 && root->attr.minHeight < height) {
                EXPECT_EQ(root->rowLayout.data[root->rowCount], height) << "seed " << seed;
            }
        }
    }
}

TEST(LayoutProperties, DuplicateLaysOutIdentically)
{
    for (unsigned seed = 1; seed <= kTrees; ++seed) {
        // Each tree writes to its own window, so the two logs can be compared as text, covering
        // the order of moves and shows as well as the rectangles.
        RecordingWindow a, b;
        TreeMaker make(seed, a);
        std::unique_ptr<LGUILayoutRootTable> root(make.Root());
        std::unique_ptr<LGUILayoutCell> copy(root->Duplicate());
        ASSERT_NE(dynamic_cast<LGUILayoutRootTable*>(copy.get()), nullptr);
        for (int width : {100, 350, 700, 1200}) {
            a.Forget();
            b.Forget();
            // The origin is not zero, so a copy that lost the offset would give a different log.
            root->Layout(a, 3, 4, width, 300);
            copy->Layout(b, 3, 4, width, 300);
            ASSERT_EQ(a.log.str(), b.log.str()) << "seed " << seed << " width " << width;
            EXPECT_EQ(copy->attr.minWidth, root->attr.minWidth);
            EXPECT_DOUBLE_EQ(copy->breakpoint, root->breakpoint);
        }
        LVector<int> idsA, idsB;
        root->GetAllControlIDs(idsA);
        copy->GetAllControlIDs(idsB);
        ASSERT_EQ(idsA.count, idsB.count);
        for (uint64_t i = 0; i < idsA.count; ++i)
            EXPECT_EQ(idsA[i], idsB[i]);
    }
}

TEST(LayoutProperties, ThresholdsAndBreakpoints)
{
    for (unsigned seed = 1; seed <= kTrees; ++seed) {
        RecordingWindow w;
        TreeMaker make(seed, w);
        std::unique_ptr<LGUILayoutRootTable> root(make.Root());
        for (double s : kScales) {
            root->MeasureMinWidthResponsive(s);
            // The comparison includes equality: a threshold of 0.6 stacks at scale 0.6 but not at
            // 0.8.
            for (LGUILayoutAutoHVBox* box : make.boxes)
                EXPECT_EQ(box->stacked, box->stackingThreshold >= s) << "seed " << seed << " scale " << s;
            for (LGUILayoutResponsiveSwapCell* swap : make.swaps)
                EXPECT_EQ(swap->narrowActive, swap->threshold >= s) << "seed " << seed << " scale " << s;
            EXPECT_LE(root->breakpoint, s);

            // Between the scale and the breakpoint it reports, nothing changes.
            const int minW = root->attr.minWidth, minH = root->attr.minHeight;
            // Copied out because the second measurement below overwrites these flags in the cells.
            std::vector<bool> stacked, narrow;
            for (auto* box : make.boxes)
                stacked.push_back(box->stacked);
            for (auto* swap : make.swaps)
                narrow.push_back(swap->narrowActive);
            // A breakpoint equal to the scale leaves no interval to probe. Otherwise the midpoint
            // is measured: scale 1.0 with breakpoint 0.6 tries 0.8, which must give the same
            // minimum size and the same choices.
            if (root->breakpoint < s) {
                const double between = (root->breakpoint + s) / 2;
                root->MeasureMinWidthResponsive(between);
                EXPECT_EQ(root->attr.minWidth, minW) << "seed " << seed << " scale " << s << " to " << between;
                EXPECT_EQ(root->attr.minHeight, minH) << "seed " << seed << " scale " << s;
                for (size_t i = 0; i < make.boxes.size(); ++i)
                    EXPECT_EQ(make.boxes[i]->stacked, stacked[i]) << "seed " << seed << " scale " << s;
                for (size_t i = 0; i < make.swaps.size(); ++i)
                    EXPECT_EQ(make.swaps[i]->narrowActive, narrow[i]) << "seed " << seed << " scale " << s;
            }
        }
    }
}

}  // namespace
