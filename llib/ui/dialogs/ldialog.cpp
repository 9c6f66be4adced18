// Dialogs from generated descriptions or blank, with their root layout table and modal runs.
#include <llib/ui/dialogs/ldialog.h>

#include <llib/core/lcharset.h>
#include <llib/ui/theme/ldarktheme.h>

#include <algorithm>
#include <cstring>

namespace {

// Builds a dialog window from a generated description, or blank at a given size, and runs it
// modally. A description carries caption, size, close button and a generator function that adds
// the controls. Open turns it into a window through CreateFromLXA, then RunFrom finds the parent
// and Run does the modal run. Sizing and layout share the root table, which Run clears when the
// run ends.
constexpr unsigned long kDialogStyle = platform::ui::kStyleTitled | platform::ui::kStyleClosable;

// The reference to an array of 260 keeps sizeof to at the buffer's size and not a pointer's. A
// null text gives an empty caption.
void CopyCaption(char (&to)[260], const char* from)
{
    // A caption is shown only; a longer one is cut for the title bar, at a whole character.
    utf8strlcpy(to, from ? from : "", sizeof to);
}

}  // namespace

LDialogGenData::LDialogGenData(const char* text, int w, int h, LDialogGenerator gen, bool close)
    : width(w), height(h), closeButton(close), generator(gen)
{
    CopyCaption(caption, text);
}

LDialogGenData::LDialogGenData(const LDialogGenData& other)
    : width(other.width), height(other.height), closeButton(other.closeButton), generator(other.generator)
{
    CopyCaption(caption, other.caption);
}

LDialogGenData& LDialogGenData::operator=(const LDialogGenData& other)
{
    width = other.width;
    height = other.height;
    closeButton = other.closeButton;
    generator = other.generator;
    CopyCaption(caption, other.caption);
    return *this;
}

// The last argument asks the generator for buttons too; an embedded page passes false, as it ends
// no modal run. A description without a generator gives no controls.
void LDialogGenData::CreateControlsDialog(LDialog& dialog) const
{
    if (generator)
        generator(dialog, 0, 0, true);
}

void LDialogGenData::CreateControlsEmbeddedWindow(LDialog& dialog) const
{
    if (generator)
        generator(dialog, 0, 0, false);
}

// A dialog's layout picks its width scale from the width it is given.
LDialog::LDialog() { rootTable.responsiveMode = 1; }

LDialog::~LDialog() { rootTable.Clear(); }

// Rows without cells do not count. currentRow is looked at apart from the linked rows, so a row
// still being filled counts as well.
bool LDialog::HasLayoutCells() const
{
    for (LGUILayoutHorizontal* row = rootTable.rows; row; row = row->next)
        if (row->first)
            return true;
    return rootTable.currentRow && rootTable.currentRow->first;
}

int LDialog::GetBottomLayoutInset()
{
    return LLayoutPx(0.94f * fCharHeightPixels) + LLayoutPx(1.23f * fCharHeightPixels);
}

void LDialog::LayoutControls(int x, int y, int w, int h)
{
    if (HasLayoutCells())
        rootTable.Layout(layoutWindow, x, y, w, h);
}

bool LDialog::CreateFromLXA(const LDialogGenData& data)
{
    bGenerated = true;
    // A window that still stands is centred and shown again; the description is not applied a
    // second time.
    if (hWnd && pCocoaWindow && !bDestroying) {
        CenterToParent();
        ShowWindow(true);
        return true;
    }
    int width = 0, height = 0;
    SizeFromDescription(data, width, height);
    CreateCocoaWindow(width, height, kDialogStyle, false, nullptr);
    SetWindowCloseButton(data.closeButton);
    // The generator adds to the window just created, at the size worked out before it. The button
    // layout comes last because the buttons are made here.
    data.CreateControlsDialog(*this);
    if (LDarkThemeIsEnabledGlobal())
        DarkThemeInitLXA();
    SetCaption(data.caption);
    LayoutOkCancelHelp(0, 0, width, height);
    return true;
}

// The described size is a lower bound: 480 by 93 at scale 2 gives 960 by 186, and a table that
// needs 1000 in width raises it to 1000. The width is measured first because the height depends on
// it.
void LDialog::SizeFromDescription(const LDialogGenData& data, int& width, int& height)
{
    int minW = 0, minH = 0;
    if (HasLayoutCells()) {
        rootTable.MeasureMinWidthResponsive(2.0);
        rootTable.MeasureMinHeightForWidth(rootTable.attr.minWidth);
        minW = rootTable.attr.minWidth;
        minH = rootTable.attr.minHeight;
    }
    const double s = GetBackingScaleFactor(hWnd);
    width = std::max(minW, static_cast<int>(data.width * s));
    height = std::max(minH + GetBottomLayoutInset(), static_cast<int>(data.height * s));
}

bool LDialog::RunFrom(NSViewHandle parentView)
{
    LWindow* parent = parentView ? GetThisProperty(parentView) : nullptr;
    return Run(parent, kCenterScreen);
}

bool LDialog::Open(NSViewHandle parentView, const LDialogGenData& data)
{
    CreateFromLXA(data);
    return RunFrom(parentView);
}

bool LDialog::OpenBlankNonResizable(NSViewHandle parentView, float widthChars, float heightLines)
{
    CreateCocoaWindow(LLayoutPx(widthChars * fCharWidthPixels), LLayoutPx(heightLines * fCharHeightPixels),
                      kDialogStyle, false, nullptr);
    return RunFrom(parentView);
}

// Two int arguments pick this overload and two floats the one in characters and lines, so the type
// of the numbers changes their unit.
bool LDialog::OpenBlankNonResizable(NSViewHandle parentView, int width, int height)
{
    const double s = GetBackingScaleFactor(hWnd);
    CreateCocoaWindow(static_cast<int>(2 * width * s), static_cast<int>(2 * height * s), kDialogStyle, false, nullptr);
    return RunFrom(parentView);
}

bool LDialog::Run(LWindow* parent, LCocoaDialogCenterMode mode)
{
    const bool ok = RunModal(parent, mode);
    // Cleared after confirm and cancel alike, so a dialog that is run again has to build its
    // layout anew.
    rootTable.Clear();
    return ok;
}
