/*
 * Drives a sort button through its actions and checks the resulting method, direction, icon path
 * and number of callbacks. Methods are numbered 0 for creation, 1 for name and 2 for custom order,
 * the last one present when the constructor's flag is true. User actions report through the
 * callback; changes made by code stay silent.
 */
#include <gtest/gtest.h>

#include <QAction>

#include "gui/widgets/buttons/sort_tool_button.h"

namespace {

TEST(SortToolButtonTest, CustomOrderDisablesTheDirections) {
  int changes = 0;
  TirselSortToolButton button([&changes] { ++changes; }, true);
  ASSERT_NE(button.customOrderAction, nullptr);
  EXPECT_EQ(button.actions().size(), 6);  // three methods, a separator, two directions
  EXPECT_EQ(button.currentSort().method, 2);
  // Custom order has no direction, so both choices stay disabled until another method is picked.
  EXPECT_FALSE(button.ascendingAction->isEnabled());
  EXPECT_EQ(button.property("iconPath").toString(), QStringLiteral(":/res/icons/user_icon.svg"));
  button.byNameAction->trigger();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(button.descendingAction->isEnabled());
  button.descendingAction->trigger();
  EXPECT_EQ(button.currentSort().method, 1);
  EXPECT_TRUE(button.currentSort().descending);
  EXPECT_EQ(button.property("iconPath").toString(), QStringLiteral(":/res/icons/sort_name_descending.svg"));
  // The signal a right click would raise, emitted directly. With custom order available the reset
  // returns to method 2; the name pick, the direction and this reset make three callbacks.
  Q_EMIT button.customContextMenuRequested({});
  EXPECT_EQ(button.currentSort().method, 2);
  EXPECT_EQ(changes, 3);
}

TEST(SortToolButtonTest, RightClickGoesBackToCreationAscendingWithOneCall) {
  int changes = 0;
  TirselSortToolButton button([&changes] { ++changes; }, false);
  EXPECT_EQ(button.customOrderAction, nullptr);
  EXPECT_EQ(button.property("iconPath").toString(), QStringLiteral(":/res/icons/sort_creation_ascending.svg"));
  // setChecked() does not emit triggered(), so neither of these lines counts as a change.
  button.byNameAction->setChecked(true);
  button.descendingAction->setChecked(true);
  Q_EMIT button.customContextMenuRequested({});
  // The reset alters both method and direction, yet the owner hears of it once.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(button.currentSort().method, 0);
  EXPECT_FALSE(button.currentSort().descending);
  // An owner's own change calls nothing back.
  button.resetSort(false);
  EXPECT_EQ(changes, 1);
}

}  // namespace
