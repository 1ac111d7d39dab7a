// The main frame's static page controls: building, placing, the task list
// box, the text of Text controls and the task pictures.

#include <algorithm>

#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "colours.h"
#include "custom_control.h"
#include "dialog_manager.h"
#include "gui_scale.h"
#include "install_exchange_info.h"
#include "main_frame.h"
#include "page_control_rules.h"
#include "payload_bytes.h"
#include "progress_bars.h"
#include "progress_display.h"
#include "text_panes.h"
#include "variable_manager.h"
#include "wizard_images.h"

namespace {

bool isSet(int32_t colour) { return uint32_t(colour) != kColourNotSet; }

// A picture control's picture: decoded, fitted into the control and
// coloured; invalid when the payload has none.
wxImage controlPicture(InstallExchangeInfo& installer, const std::string& alias, const PageControl& control,
                       const ControlDescription& description) {
  const std::vector<uint8_t> bytes = payloadBytes(installer, alias);
  if (bytes.empty()) return {};
  const wxImage decoded = decodeImage(bytes.data(), int(bytes.size()));
  if (!decoded.IsOk() || decoded.GetWidth() < 1 || decoded.GetHeight() < 1) return {};
  wxImage picture = scaleImageToFit(decoded, control.width, control.height).Copy();
  colourPicture(picture, isSet(description.background) ? ColourFromRgb(uint32_t(description.background))
                                                       : *wxWHITE);
  return picture;
}

// The task list never takes a selection: mouse events stop here.
void swallowMouse(wxWindow* window) {
  for (const wxEventTypeTag<wxMouseEvent>& type :
       {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
        wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW,
        wxEVT_MOUSEWHEEL})
    window->Bind(type, [](wxMouseEvent&) {});
}

}  // namespace

void MainFrame::placeControl(const ControlDescription& description, PageControl& control) {
  const wxRect box = ::placeControl(description, pageSize());
  control.x = box.x;
  control.y = box.y;
  control.width = box.width;
  control.height = box.height;
  control.hAlign = description.hAlign;
  control.vAlign = description.vAlign;
  if (control.window != nullptr)
    control.window->SetSize(box.x, box.y, box.width == 0 ? wxDefaultCoord : box.width,
                            box.height == 0 ? wxDefaultCoord : box.height, wxSIZE_AUTO);
}

std::optional<MainFrame::PreparedText> MainFrame::prepareControlText(const ControlDescription& description,
                                                                    const PageControl& control) {
  if (!description.hasText) return std::nullopt;
  VariableManager* variables = installer_ != nullptr ? installer_->getVariableManager() : nullptr;
  KUtils::CharString expanded;
  std::string source = description.text;
  if (variables != nullptr && variables->expandToString(description.text.c_str(), expanded, false) > 0)
    source = expanded.ptr();
  PreparedText prepared;
  prepared.text = wxString::FromUTF8(printableControlText(source));
  const ControlTextOptions options = controlTextOptions(description.details);
  prepared.alignment = (options.alignment & ControlTextOptions::kCentre) != 0  ? wxALIGN_CENTRE_HORIZONTAL
                       : (options.alignment & ControlTextOptions::kRight) != 0 ? wxALIGN_RIGHT
                                                                                : 0;
  prepared.fontFlags = options.fontFlags;
  prepared.size = wxSize(control.width == 0 ? wxDefaultCoord : control.width,
                         control.height == 0 ? wxDefaultCoord : control.height);
  return prepared;
}

namespace {

// The Text control's panel with its wrapped static text inside.
wxWindow* buildStaticTextPane(MainFrame& frame, const ControlDescription& description, int id,
                              const PageControl& control) {
  const std::optional<MainFrame::PreparedText> prepared = frame.prepareControlText(description, control);
  if (!prepared) return nullptr;
  auto* panel = new wxPanel(frame.panel(), id, wxPoint(control.x, control.y), prepared->size,
                            wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  panel->Hide();
  auto* label = new wxStaticText(panel, wxID_ANY, prepared->text, prepared->position, prepared->size,
                                 prepared->alignment, ProgressDisplay::kTitleTextName);
  frame.enableDragging(label);
  if (prepared->fontFlags != 0) {
    wxFont font = label->GetFont();
    if ((prepared->fontFlags & ControlTextOptions::kBold) != 0) font.SetWeight(wxFONTWEIGHT_BOLD);
    if ((prepared->fontFlags & ControlTextOptions::kItalic) != 0) font.SetStyle(wxFONTSTYLE_ITALIC);
    label->SetFont(font);
  } else {
    label->SetFont(MakeFont(description.fontSize, description.fontWeight));
  }
  InstallExchangeInfo* installer = frame.installer();
  if (installer != nullptr && installer->hasCustomColours() && isSet(description.foreground))
    label->SetForegroundColour(ColourFromRgb(uint32_t(description.foreground)));
  if (prepared->size.x > 0) label->Wrap(prepared->size.x);
  return panel;
}

}  // namespace

PageControl MainFrame::createPageControl(std::shared_ptr<const ControlDescription> description, int* nextId) {
  PageControl control;
  const ControlDescription& d = *description;
  control.name = d.name.substr(0, 199);
  control.condition = d.condition.substr(0, 511);
  control.windowId = *nextId;
  control.kind = d.type;
  control.description = description;
  placeControl(d, control);
  const bool themed = installer_ != nullptr && installer_->hasCustomColours();
  const wxPoint at(control.x, control.y);
  const wxSize size(control.width == 0 ? wxDefaultCoord : control.width,
                    control.height == 0 ? wxDefaultCoord : control.height);
  const int id = control.windowId;
  switch (d.type) {
    case ControlDescription::kText:
      control.window = buildStaticTextPane(*this, d, id, control);
      break;
    case ControlDescription::kImage:
      if (installer_ != nullptr) control.picture = controlPicture(*installer_, d.text, control, d);
      break;
    case ControlDescription::kSlideShow: {
      const int count = std::atoi(d.text.substr(0, 127).c_str());
      const int index = SlideShowPicker::shared().pick(count);
      if (index >= 0 && installer_ != nullptr)
        control.picture =
            controlPicture(*installer_, (d.name.substr(0, 199) + std::to_string(index)).substr(0, 200), control, d);
      break;
    }
    case ControlDescription::kHLine:
      control.window = new wxStaticLine(panel_, id, at, size, wxLI_HORIZONTAL, "staticLine");
      break;
    case ControlDescription::kProgress: {
      ProgressBarInterface* bar = nullptr;
      if (themed) {
        const UIConfiguration* config = installer_->getUIConfiguration();
        if (config != nullptr && config->progressBarVersion == 1) {
          auto* special = new wxSpecialProgressBar(panel_, id, 100, at, size, 0, scaled(4), uint32_t(d.background),
                                                   uint32_t(d.foreground));
          control.window = special;
          bar = special;
        } else {
          auto* custom = new wxCustomProgressBar(panel_, id, 100, at, size, 0, scaled(4));
          control.window = custom;
          bar = custom;
        }
      } else {
        auto* gauge = new NativeWxProgressBar(panel_, id, 100, at, size, wxGA_HORIZONTAL | wxGA_SMOOTH);
        gauge->SetName("gauge");
        control.window = gauge;
        bar = gauge;
      }
      if (d.name == "Overall") mainProgress_ = bar;
      break;
    }
    case ControlDescription::kList: {
      auto* box = new wxTextCtrl(panel_, id, wxString(), at, size,
                                 wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL | wxBORDER_STATIC, wxDefaultValidator,
                                 "text");
      wxFont font = box->GetFont();
      font.SetPointSize(std::max(1, font.GetPointSize() - 1));
      box->SetFont(font);
      control.window = box;
      break;
    }
    case ControlDescription::kTaskLB: {
      collectTaskEntries();
      const wxSize iconSize = taskIconSize(d.details);
      const wxColour background =
          themed && isSet(d.background) ? ColourFromRgb(uint32_t(d.background)) : panel_->GetBackgroundColour();
      auto* list = new wxListCtrl(panel_, id, at, size, wxLC_REPORT | wxLC_NO_HEADER | wxLC_ALIGN_LEFT | wxBORDER_NONE,
                                  wxDefaultValidator, "listCtrl");
      if (std::unique_ptr<wxImageList> images = createTaskImageList(background, iconSize.x, iconSize.y))
        list->AssignImageList(images.release(), wxIMAGE_LIST_SMALL);
      list->InsertColumn(0, wxString());
      list->SetColumnWidth(0, std::max(0, control.width - 1));
      const wxColour active = themed ? ColourFromRgb(uint32_t(installer_->getThemeColour(10)))
                                     : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
      const wxColour inactive = themed ? ColourFromRgb(uint32_t(installer_->getThemeColour(11)))
                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
      for (size_t i = 0; i < tasks_.size(); ++i) {
        const long item = list->InsertItem(long(i), wxString::FromUTF8(tasks_[i].label), tasks_[i].state);
        list->SetItemTextColour(item, tasks_[i].state == 4 ? inactive : active);
      }
      swallowMouse(list);
      list->Bind(wxEVT_SET_FOCUS, &MainFrame::onPassFocus, this);
      control.window = list;
      break;
    }
    case ControlDescription::kBorder:
      control.window = new wxStaticBox(panel_, id, wxString(), at, size, 0, "groupBox");
      break;
    case ControlDescription::kRect:
      control.window = new wxCustomRect(panel_, id, at, size,
                                        ColourPair{uint32_t(d.background), uint32_t(d.foreground)});
      break;
    case ControlDescription::kHtmlEditText:
      control.window = buildHtmlTextPane(panel_, installer_, d, id, at, size);
      break;
    case ControlDescription::kPlainEditText:
      control.window = buildPlainTextPane(panel_, installer_, d, id, at, size);
      break;
    case ControlDescription::kRichEditText:
      control.window = buildRichTextPane(panel_, installer_, d, id, at, size);
      break;
    default:
      break;
  }
  ++*nextId;
  if (control.window != nullptr) {
    control.window->Hide();
    if (themed) {
      const bool paneOrList = d.type == ControlDescription::kRichEditText || d.type == ControlDescription::kTaskLB ||
                              d.type == ControlDescription::kHtmlEditText ||
                              d.type == ControlDescription::kPlainEditText;
      if (!paneOrList && isSet(d.foreground)) control.window->SetForegroundColour(ColourFromRgb(uint32_t(d.foreground)));
      if (d.type != ControlDescription::kTaskLB && isSet(d.background))
        control.window->SetBackgroundColour(ColourFromRgb(uint32_t(d.background)));
    }
  }
  return control;
}

int MainFrame::collectTaskEntries() {
  const DialogManager* manager = dialogManager();
  if (installer_ == nullptr || manager == nullptr) return int(tasks_.size());
  VariableManager* variables = installer_->getVariableManager();
  const int dialog = manager->currentDialog();
  const int count = installer_->getDialogTaskCount(dialog);
  const auto holds = [&](const std::string& condition, bool emptyMeans) {
    if (condition.empty() || variables == nullptr) return emptyMeans;
    return variables->evaluateCondition(condition.c_str()) != 0;
  };
  for (int i = 0; i < count; ++i) {
    const TaskDescription* task = installer_->getDialogTask(dialog, i);
    if (task == nullptr || !holds(task->showCondition, true)) continue;
    TaskEntry entry;
    entry.name = task->name.substr(0, 199);
    entry.label = (task->unreachedLabel.empty() ? task->currentLabel : task->unreachedLabel).substr(0, 511);
    entry.state = holds(task->enableCondition, true) ? manager->taskState(dialog, i) : 4;
    tasks_.push_back(std::move(entry));
  }
  return int(tasks_.size());
}

std::unique_ptr<wxImageList> MainFrame::createTaskImageList(const wxColour& background, int width,
                                                            int height) const {
  return ::createTaskImageList(taskIcons(), background, width, height);
}
