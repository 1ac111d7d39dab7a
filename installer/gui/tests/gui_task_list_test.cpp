#include <wx/settings.h>

#include "gui_test_support.h"
#include "task_list.h"

namespace {

TEST(TaskIcons, TransparentPixelsShowTheListBackground) {
  wxImage picture(16, 16, false);
  picture.SetRGB(wxRect(0, 0, 16, 16), 200, 0, 0);
  picture.SetAlpha();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) picture.SetAlpha(x, y, static_cast<unsigned char>(x < 8 ? 0 : 255));
  const wxImage icon = composeTaskIcon(picture, {16, 16}, wxColour(0, 0, 100));
  EXPECT_FALSE(icon.HasAlpha());
  EXPECT_TRUE(pixelIs(icon, 2, 2, wxColour(0, 0, 100)));
  EXPECT_TRUE(pixelIs(icon, 12, 2, wxColour(200, 0, 0)));
}

TEST(TaskIcons, ListSizeFromTheDetailsOrTheFirstPicture) {
  TaskIcons icons;
  for (wxImage& icon : icons) icon = wxImage(20, 10, true);
  EXPECT_EQ(createTaskImageList(nullptr, *wxWHITE, 24, 24), nullptr);
  const auto own = createTaskImageList(&icons, *wxWHITE, 0, 0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetImageCount(), 5);
  EXPECT_EQ(own->GetSize(), wxSize(20, 10));
  EXPECT_EQ(createTaskImageList(&icons, *wxWHITE, 16, 20)->GetSize(), wxSize(16, 20));
}

TEST(TaskList, StateChangesEveryLineOfThatNameAndGreysInactive) {
  ShownFrame shown;
  auto* list = new wxListCtrl(shown.panel, 300, {0, 0}, {300, 200}, wxLC_REPORT | wxLC_NO_HEADER);
  list->InsertColumn(0, "");
  std::vector<TaskEntry> tasks = {{"Copy", "Copy files", 0}, {"Register", "Register", 0}, {"copy", "Copy again", 0}};
  for (size_t i = 0; i < tasks.size(); ++i) list->InsertItem(static_cast<long>(i), tasks[i].label, 0);

  const TaskTextColours system;
  setTaskState(tasks, *list, "COPY", "Copying", 1, system);
  EXPECT_EQ(tasks[0].state, 1);
  EXPECT_EQ(tasks[1].state, 0);
  EXPECT_EQ(tasks[2].state, 1);
  EXPECT_EQ(list->GetItemText(0), "Copying");
  EXPECT_EQ(list->GetItemText(1), "Register");
  EXPECT_EQ(list->GetItemText(2), "Copying");
  EXPECT_EQ(list->GetItemTextColour(0), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));

  setTaskState(tasks, *list, "Register", "Skipped", 4, system);
  EXPECT_EQ(list->GetItemTextColour(1), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  const TaskTextColours theme{wxColour(1, 2, 3), wxColour(4, 5, 6)};
  setTaskState(tasks, *list, "Register", "Skipped", 4, theme);
  EXPECT_EQ(list->GetItemTextColour(1), wxColour(4, 5, 6));
  setTaskState(tasks, *list, "nothing", "x", 2, theme);
  EXPECT_EQ(list->GetItemText(1), "Skipped");
}

}  // namespace
