// ctest-labels: platform gui acceptance
// ctest-links: X11 PkgConfig::QUELOR_TEST_GTK
// Accessible descriptions of painted views on a private X display: the name given is the view's,
// a second description replaces the first, and the element that carries it changes nothing the
// user sees or does (a click still reaches the painted view, which still shows its own paint).
#include <platform/draw.h>
#include <platform/ui.h>
#include <platform/uiaccess.h>

#include <gtk/gtk.h>

#include <string>

#include "../../llib/ui/guitest.h"
#include "../../llib/ui/testdialog.h"

using namespace guitest;
using platform::ui::View;
using platform::ui::ViewKind;

TEST(AccessibleControl, NamesAPaintedViewThatStillTakesItsClicksAndShowsItsPaint)
{
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    platform::ui::Window* window = platform::ui::Window::Create({200, 200, 300, 200}, platform::ui::kStyleTitled, false);
    View* content = View::Create(ViewKind::Plain, {0, 0, 300, 200});
    window->SetContentView(content);
    content->Release();
    View* paint = View::Create(ViewKind::Paint, {50, 50, 100, 80});
    content->AddSubview(paint);
    paint->Release();
    int presses = 0;
    paint->onMouseButton = [&](View&, const platform::ui::MouseEvent& e) { presses += e.down; };
    paint->onPaint = [](View& v, platform::draw::Context& c, const platform::ui::Rect&) {
        c.FillRect(0, 0, v.Frame().w, v.Frame().h, platform::draw::Color{1, 0, 0, 1});
    };

    EXPECT_EQ(platform::ui::AccessibleName(paint), "");
    double level = 42;
    platform::ui::SetAccessibleControl(paint, platform::ui::AccessibleRole::Slider, "Level", [&] { return level; }, 0, 100);
    EXPECT_EQ(platform::ui::AccessibleName(paint), "Level");
    platform::ui::SetAccessibleControl(paint, platform::ui::AccessibleRole::Slider, "Output Volume", [&] { return level; },
                                       0, 100);
    EXPECT_EQ(platform::ui::AccessibleName(paint), "Output Volume");
    EXPECT_EQ(platform::ui::AccessibleName(content), "") << "only the view described has a name";

    window->Show();
    Settle();
    const platform::ui::Rect f = paint->FrameInWindow(), c = window->ContentFrame();
    const int x = static_cast<int>(c.x + f.x + f.w / 2), y = static_cast<int>(c.y + f.y + f.h / 2);
    const Shot shot = Screenshot("access_painted_view");
    ASSERT_TRUE(shot.ok());
    int r, g, b;
    shot.Pixel(x, y, r, g, b);
    EXPECT_TRUE(r > 200 && g < 60 && b < 60) << r << " " << g << " " << b;
    Click(x, y);
    EXPECT_TRUE(PumpUntil([&] { return presses > 0; }, 5000)) << "the click did not reach the painted view";
    window->Close();
    window->Release();
}

// The accessibility bridge may ask a control's accessible object for its state after the control
// is gone; the answer is "defunct", never no state set at all (which the bridge meets with a
// critical per question).
TEST(AccessibleControl, ControlsThatAreGoneAnswerDefunct)
{
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    struct Case {
        const char* kind;
        GtkWidget* (*make)();
    };
    const Case cases[] = {
        {"label", [] { return gtk_label_new("Gone"); }},
        {"button", [] { return gtk_button_new_with_label("Gone"); }},
        {"check button", [] { return gtk_check_button_new_with_label("Gone"); }},
        {"link button", [] { return gtk_link_button_new("https://help.test/"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GtkWidget* widget = c.make();
        g_object_ref_sink(widget);
        AtkObject* accessible = gtk_widget_get_accessible(widget);
        g_object_ref(accessible);
        AtkStateSet* alive = atk_object_ref_state_set(accessible);
        ASSERT_NE(alive, nullptr);
        EXPECT_FALSE(atk_state_set_contains_state(alive, ATK_STATE_DEFUNCT));
        g_object_unref(alive);
        gtk_widget_destroy(widget);
        g_object_unref(widget);
        AtkStateSet* gone = atk_object_ref_state_set(accessible);
        ASSERT_NE(gone, nullptr);
        EXPECT_TRUE(atk_state_set_contains_state(gone, ATK_STATE_DEFUNCT));
        if (gone) g_object_unref(gone);
        g_object_unref(accessible);
    }
}
