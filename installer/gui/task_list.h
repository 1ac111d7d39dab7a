#pragma once
// The task list box of a page: its state pictures pre-composed over the
// list's background, and the update of a task's lines when its state
// changes.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/imaglist.h>
#include <wx/listctrl.h>

// One line of the task list: state 0 to 3 the task's own, 4 inactive.
struct TaskEntry {
  std::string name;
  std::string label;
  int state = 0;
};

// The five state pictures, indexed by state.
using TaskIcons = std::array<wxImage, 5>;

// A picture fitted into `size` and blended over `background` by its alpha
// (opaque without alpha); the result is opaque.
wxImage composeTaskIcon(const wxImage& picture, const wxSize& size, const wxColour& background);

class InstallExchangeInfo;
// The five state pictures from the payload (or, during an uninstallation,
// the installed files); none when any is missing or undecodable.
std::optional<TaskIcons> loadTaskIcons(InstallExchangeInfo& installer);

// The list's pictures at width x height design units (0: the first
// picture's own size); null without pictures.
std::unique_ptr<wxImageList> createTaskImageList(const TaskIcons* icons, const wxColour& background, int width,
                                                 int height);

// The text colours of the lines: the theme's "ActiveText" and
// "InactiveText" when a colour theme is used, else the system's.
struct TaskTextColours {
  std::optional<wxColour> active;
  std::optional<wxColour> inactive;
};

// Gives every entry named `task` (without regard to case) the state, and
// its line of `list` the picture, text and colour of that state.
void setTaskState(std::vector<TaskEntry>& tasks, wxListCtrl& list, const char* task, const char* text, int state,
                  const TaskTextColours& colours);
