// ctest-labels: platform gui acceptance
// ctest-links: X11 PkgConfig::QUELOR_TEST_GTK
// Accessible descriptions of painted views on a private X display: the name given is the view's,
// a second description replaces the first, and the element that carries it changes nothing the
// user sees or does (a click still reaches the painted view, which still shows its own paint).
// Any toolkit critical or warning fails the test that runs when it comes.
#include <platform/draw.h>
#include <platform/ui.h>
#include <platform/uiaccess.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "../../llib/ui/guitest.h"
#include "../../llib/ui/testdialog.h"
#include "../../llib/ui/toolkitcomplaints.h"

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
        {"window", [] { return gtk_window_new(GTK_WINDOW_TOPLEVEL); }},
        {"dialog", [] { return gtk_dialog_new(); }},
        {"entry", [] { return gtk_entry_new(); }},
        {"spin button", [] { return gtk_spin_button_new_with_range(0, 10, 1); }},
        {"text view", [] { return gtk_text_view_new(); }},
        {"menu", [] { return gtk_menu_new(); }},
        {"menu bar", [] { return gtk_menu_bar_new(); }},
        {"menu item", [] { return gtk_menu_item_new_with_label("Gone"); }},
        {"check menu item", [] { return gtk_check_menu_item_new_with_label("Gone"); }},
        {"radio menu item", [] { return gtk_radio_menu_item_new_with_label(nullptr, "Gone"); }},
        {"tree view", [] { return gtk_tree_view_new(); }},
        {"combo box", [] { return gtk_combo_box_text_new(); }},
        {"scale", [] { return gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.1); }},
        {"scroll bar", [] { return gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr); }},
        {"progress bar", [] { return gtk_progress_bar_new(); }},
        {"level bar", [] { return gtk_level_bar_new(); }},
        {"notebook", [] { return gtk_notebook_new(); }},
        {"switch", [] { return gtk_switch_new(); }},
        {"expander", [] { return gtk_expander_new("Gone"); }},
        {"image", [] { return gtk_image_new(); }},
        {"frame", [] { return gtk_frame_new("Gone"); }},
        {"box", [] { return gtk_box_new(GTK_ORIENTATION_VERTICAL, 0); }},
        {"scrolled window", [] { return gtk_scrolled_window_new(nullptr, nullptr); }},
        {"paned", [] { return gtk_paned_new(GTK_ORIENTATION_VERTICAL); }},
        {"icon view", [] { return gtk_icon_view_new(); }},
        {"list box", [] { return gtk_list_box_new(); }},
        {"flow box", [] { return gtk_flow_box_new(); }},
        {"stack", [] { return gtk_stack_new(); }},
        {"calendar", [] { return gtk_calendar_new(); }},
        {"spinner", [] { return gtk_spinner_new(); }},
        {"statusbar", [] { return gtk_statusbar_new(); }},
        {"info bar", [] { return gtk_info_bar_new(); }},
        {"header bar", [] { return gtk_header_bar_new(); }},
        {"popover", [] { return gtk_popover_new(nullptr); }},
        {"color button", [] { return gtk_color_button_new(); }},
        {"drawing area", [] { return gtk_drawing_area_new(); }},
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
        EXPECT_NE(gone, nullptr);
        if (gone) {
            EXPECT_TRUE(atk_state_set_contains_state(gone, ATK_STATE_DEFUNCT));
            g_object_unref(gone);
        }
        g_object_unref(accessible);
    }
}

namespace {

bool HasState(AtkObject* o, AtkStateType state)
{
    AtkStateSet* set = atk_object_ref_state_set(o);
    const bool has = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return has;
}

}  // namespace

// A painted view of several controls: each is a child of the view's accessible object with its
// role, name and states; a press runs after the reader's request, a change comes with the next
// redraw the view queues, and once the controls are forgotten the objects readers kept answer
// "defunct".
TEST(AccessibleChildren, AreControlsWithRolesNamesStatesAndPresses)
{
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    platform::ui::Window* window = platform::ui::Window::Create({200, 200, 300, 200}, platform::ui::kStyleTitled, false);
    View* content = View::Create(ViewKind::Plain, {0, 0, 300, 200});
    window->SetContentView(content);
    content->Release();
    View* bar = View::Create(ViewKind::Paint, {0, 0, 300, 60});
    content->AddSubview(bar);
    bar->Release();
    bool held = false, saveEnabled = false;
    int presses = 0;
    platform::ui::SetAccessibleChildren(bar, platform::ui::AccessibleRole::ToolBar, "Toolbar", [&] {
        std::vector<platform::ui::AccessibleItem> items(2);
        items[0].role = platform::ui::AccessibleRole::ToggleButton;
        items[0].name = "Preview";
        items[0].frame = {10, 5, 50, 50};
        items[0].pressed = held;
        items[0].press = [&] { ++presses; };
        items[1].name = "Save";
        items[1].frame = {70, 5, 50, 50};
        items[1].enabled = saveEnabled;
        return items;
    });
    window->Show();
    Settle();

    // The tool bar, found in the window's accessibility tree as a reader finds it.
    AtkObject* toolbar = nullptr;
    {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l && !toolbar; l = l->next) {
            std::vector<AtkObject*> stack{gtk_widget_get_accessible(GTK_WIDGET(l->data))};
            while (!stack.empty() && !toolbar) {
                AtkObject* o = stack.back();
                stack.pop_back();
                if (atk_object_get_role(o) == ATK_ROLE_TOOL_BAR) {
                    toolbar = o;
                    break;
                }
                for (int i = 0; i < atk_object_get_n_accessible_children(o); ++i) {
                    AtkObject* c = atk_object_ref_accessible_child(o, i);
                    stack.push_back(c);
                    g_object_unref(c);  // the parent keeps it
                }
            }
        }
        g_list_free(toplevels);
    }
    ASSERT_NE(toolbar, nullptr) << "no tool bar in the window's accessibility tree";
    EXPECT_STREQ(atk_object_get_name(toolbar), "Toolbar");
    ASSERT_EQ(atk_object_get_n_accessible_children(toolbar), 2);
    AtkObject* preview = atk_object_ref_accessible_child(toolbar, 0);
    AtkObject* save = atk_object_ref_accessible_child(toolbar, 1);
    EXPECT_EQ(atk_object_get_role(preview), ATK_ROLE_TOGGLE_BUTTON);
    EXPECT_STREQ(atk_object_get_name(preview), "Preview");
    EXPECT_EQ(atk_object_get_role(save), ATK_ROLE_PUSH_BUTTON);
    EXPECT_EQ(atk_object_get_index_in_parent(save), 1);
    EXPECT_TRUE(HasState(preview, ATK_STATE_SHOWING));
    EXPECT_TRUE(HasState(preview, ATK_STATE_ENABLED));
    EXPECT_FALSE(HasState(preview, ATK_STATE_PRESSED));
    EXPECT_FALSE(HasState(save, ATK_STATE_SENSITIVE));
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(save)), 0);

    // The box, on the screen, is the control's frame from the view's corner.
    gint x, y, w, h, vx, vy, vw, vh;
    atk_component_get_extents(ATK_COMPONENT(preview), &x, &y, &w, &h, ATK_XY_SCREEN);
    atk_component_get_extents(ATK_COMPONENT(atk_object_get_parent(toolbar)), &vx, &vy, &vw, &vh, ATK_XY_SCREEN);
    EXPECT_EQ(std::vector<int>({x - vx, y - vy, w, h}), std::vector<int>({10, 5, 50, 50}));

    // Pressed through the reader: after the request, from the main loop.
    ASSERT_TRUE(atk_action_do_action(ATK_ACTION(preview), 0));
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(PumpUntil([&] { return presses == 1; }, 5000));

    // The owner's state changes and it redraws: the reader's objects follow.
    held = true;
    saveEnabled = true;
    bar->QueueDraw();
    EXPECT_TRUE(PumpUntil([&] { return HasState(preview, ATK_STATE_PRESSED); }, 5000));
    EXPECT_TRUE(HasState(preview, ATK_STATE_CHECKED));
    EXPECT_TRUE(HasState(save, ATK_STATE_SENSITIVE));

    platform::ui::ForgetAccessibleChildren(bar);
    EXPECT_EQ(atk_object_get_n_accessible_children(toolbar), 0);
    EXPECT_TRUE(HasState(preview, ATK_STATE_DEFUNCT));
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(preview), 0));
    g_object_unref(preview);
    g_object_unref(save);
    window->Close();
    window->Release();
}
