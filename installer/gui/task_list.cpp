/*
 * Prepares the five state pictures of a task list and updates its lines when a task changes state.
 * loadTaskIcons() decodes the set, createTaskImageList() blends it over the list's background, and
 * setTaskState() then picks a picture by its index. The state number is the link between them, so
 * aliases, pictures and image list have to keep the same order.
 */
#include "task_list.h"

#include <wx/settings.h>

#include "colours.h"
#include "gui_scale.h"
#include "payload_bytes.h"
#include "wizard_images.h"

wxImage composeTaskIcon(const wxImage& picture, const wxSize& size, const wxColour& background) {
  wxImage fitted = scaleImageToFit(picture, size.x, size.y).Copy();
  const bool alpha = fitted.HasAlpha();
  for (int y = 0; y < fitted.GetHeight(); ++y)
    for (int x = 0; x < fitted.GetWidth(); ++x) {
      const wxColour pixel(fitted.GetRed(x, y), fitted.GetGreen(x, y), fitted.GetBlue(x, y));
      const float factor = alpha ? fitted.GetAlpha(x, y) / 255.0f : 1.0f;
      // The picture's colour counts by its alpha and the background by the rest: alpha 51 gives
      // 0.2, so 200 over 100 becomes 120.
      const wxColour blended = BlendColours(pixel, background, factor);
      fitted.SetRGB(x, y, blended.Red(), blended.Green(), blended.Blue());
    }
  // The background is already mixed in; alpha left in place would blend the edges a second time
  // when drawn.
  if (alpha) fitted.ClearAlpha();
  return fitted;
}

std::unique_ptr<wxImageList> createTaskImageList(const TaskIcons* icons, const wxColour& background, int width,
                                                 int height) {
  if (!icons || !(*icons)[0].IsOk()) return nullptr;
  // Each side is chosen on its own, and a picture's own size is taken unscaled.
  const wxSize size(width > 0 ? scaled(width) : (*icons)[0].GetWidth(),
                    height > 0 ? scaled(height) : (*icons)[0].GetHeight());
  auto list = std::make_unique<wxImageList>(size.x, size.y, false, 5);
  // Added in array order, so the index in the list equals the state.
  for (const wxImage& icon : *icons) list->Add(wxBitmap(composeTaskIcon(icon, size, background)));
  return list;
}

void setTaskState(std::vector<TaskEntry>& tasks, wxListCtrl& list, const char* task, const char* text, int state,
                  const TaskTextColours& colours) {
  const wxString wanted = wxString::FromUTF8(task ? task : "");
  const wxColour colour =
      state == 4 ? colours.inactive.value_or(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT))
                 : colours.active.value_or(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  // The entry's index is also its row in the list, so both need the same order. The loop does not
  // stop at a match, because several lines may carry the same name.
  for (size_t line = 0; line < tasks.size(); ++line) {
    TaskEntry& entry = tasks[line];
    if (!wanted.IsSameAs(wxString::FromUTF8(entry.name), false)) continue;
    entry.state = state;
    const long item = static_cast<long>(line);
    list.SetItemImage(item, state);
    list.SetItemText(item, wxString::FromUTF8(text ? text : ""));
    list.SetItemTextColour(item, colour);
  }
}

std::optional<TaskIcons> loadTaskIcons(InstallExchangeInfo& installer) {
  static constexpr const char* kAliases[] = {"icon_not_started", "icon_current", "icon_good_finish",
                                             "icon_bad_finish", "icon_inactive"};
  TaskIcons icons;
  for (size_t i = 0; i < icons.size(); ++i) {
    const std::vector<uint8_t> bytes = installedOrPayloadBytes(installer, kAliases[i]);
    // One missing picture drops the whole set, as a shorter list would shift the indexes.
    if (bytes.empty()) return std::nullopt;
    icons[i] = decodeImage(bytes.data(), int(bytes.size()));
    if (!icons[i].IsOk()) return std::nullopt;
  }
  return icons;
}
