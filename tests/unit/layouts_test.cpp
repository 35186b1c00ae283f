// Consistency of the three window tables: what the builder relies on (containers before their
// controls, one row for each control of the window's enumeration) and what the eye would catch on
// screen (controls outside their container, key-board buttons on top of each other).
#include "ui/layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace snapmoth {
namespace {

const FormLayout* const kForms[] = {&frmMainLayout(), &frmKeyLayout(), &frmVideoLayout()};

// The form's name (ASCII) and the control's enumerator, e.g. "frmMain control 12".
std::string describe(const FormLayout& form, int id) {
    return std::string(form.name.begin(), form.name.end()) + " control " + std::to_string(id);
}

std::string describe(const FormLayout& form, const ControlDesign& control) { return describe(form, control.id); }

// At 96 dots per inch a picture box's sunken border takes two pixels a side.
constexpr int kSunkenBorderTwips = 30;

TwipsRect clientArea(const FormLayout& form, int container) {
    if (container == kFormId) return {0, 0, form.clientWidth, form.clientHeight};
    const ControlDesign* box = form.find(container);
    if (box->kind == ControlKind::PictureBox && !box->has(control_flag::kNoBorder)) {
        return {0, 0, box->bounds.width - 2 * kSunkenBorderTwips, box->bounds.height - 2 * kSunkenBorderTwips};
    }
    return {0, 0, box->bounds.width, box->bounds.height};
}

TEST(Layouts, EveryContainerIsAFrameOrPictureBoxEarlierInTheTable) {
    for (const FormLayout* form : kForms) {
        for (std::size_t i = 0; i < form->controls.size(); ++i) {
            const ControlDesign& control = form->controls[i];
            if (control.container == kFormId) continue;
            SCOPED_TRACE(describe(*form, control) + " in " + describe(*form, control.container));
            const auto earlier = form->controls.first(i);
            const auto container = std::find_if(earlier.begin(), earlier.end(), [&](const ControlDesign& c) {
                return c.id == control.container;
            });
            ASSERT_NE(container, earlier.end());
            EXPECT_TRUE(container->kind == ControlKind::Frame || container->kind == ControlKind::PictureBox);
        }
    }
}

TEST(Layouts, EveryControlOfTheEnumerationHasExactlyOneRow) {
    for (const FormLayout* form : kForms) {
        std::vector<int> rows(static_cast<std::size_t>(form->controlCount));
        for (const ControlDesign& control : form->controls) {
            SCOPED_TRACE(describe(*form, control));
            ASSERT_GE(control.id, 0);
            ASSERT_LT(control.id, form->controlCount);
            ++rows[static_cast<std::size_t>(control.id)];
        }
        for (int id = 0; id < form->controlCount; ++id) {
            SCOPED_TRACE(describe(*form, id));
            EXPECT_EQ(rows[static_cast<std::size_t>(id)], 1);
        }
    }
}

TEST(Layouts, ControlsLieInsideTheirContainer) {
    // Two rows of the design stick out of their window, and stay as designed: the picker's title
    // line is 15 twips wider than the picker, and the indicator's preview lies below (and beyond
    // the right edge of) its first client area until the encoder makes the window taller.
    const std::set<std::pair<std::wstring_view, int>> designedOverhangs = {
        {L"frmKey", static_cast<int>(KeyControl::Label2)},
        {L"frmVideo", static_cast<int>(VideoControl::Image1)},
    };
    for (const FormLayout* form : kForms) {
        for (const ControlDesign& control : form->controls) {
            if (control.container == kFormId && designedOverhangs.contains({form->name, control.id})) continue;
            SCOPED_TRACE(describe(*form, control));
            const TwipsRect area = clientArea(*form, control.container);
            EXPECT_GE(control.bounds.left, area.left);
            EXPECT_GE(control.bounds.top, area.top);
            EXPECT_GT(control.bounds.width, 0);
            EXPECT_GT(control.bounds.height, 0);
            EXPECT_LE(control.bounds.right(), area.right());
            EXPECT_LE(control.bounds.bottom(), area.bottom());
        }
    }
}

TEST(Layouts, KeyBoardButtonsDoNotOverlap) {
    // Neighbouring keys share one pixel column or row (15 twips at 96 dots per inch): the board
    // is drawn that way. Anything more is a key drawn on top of another.
    constexpr int kSharedEdgeTwips = 15;
    const FormLayout& form = frmKeyLayout();
    std::vector<const ControlDesign*> board;
    for (const ControlDesign& control : form.controls) {
        const int index = IndexIn(static_cast<KeyControl>(control.id), KeyControl::optKey0);
        if (index >= 0 && index < kBoardKeyCount && !control.has(control_flag::kHidden)) board.push_back(&control);
    }
    ASSERT_EQ(board.size(), 43u);
    for (std::size_t i = 0; i < board.size(); ++i) {
        for (std::size_t j = i + 1; j < board.size(); ++j) {
            const TwipsRect& a = board[i]->bounds;
            const TwipsRect& b = board[j]->bounds;
            const int across = std::min(a.right(), b.right()) - std::max(a.left, b.left);
            const int down = std::min(a.bottom(), b.bottom()) - std::max(a.top, b.top);
            SCOPED_TRACE(describe(form, *board[i]) + " and " + describe(form, *board[j]));
            EXPECT_FALSE(across > kSharedEdgeTwips && down > kSharedEdgeTwips);
        }
    }
}

}  // namespace
}  // namespace snapmoth
