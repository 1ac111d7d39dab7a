#pragma once
// The wizard's records of what a page shows: one per built button and one
// per static control, each with the window made for it (owned by the page
// panel) and the engine's description it came from.

#include <memory>
#include <string>

#include <wx/event.h>
#include <wx/image.h>
#include <wx/window.h>

#include "description/dialog_description.h"

class DialogField;

struct PageButton {
  int windowId = 0;
  wxWindow* window = nullptr;
  int flags = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int hAnchor = 0, vAnchor = 0;
  std::string name;
  std::string condition;
  std::string enableCondition;
  std::string action;
  int step = 0;
  std::shared_ptr<const ButtonDescription> description;
  // The element's position among its (sub)dialog's buttons.
  int element = -1;
};

struct PageControl {
  int windowId = 0;
  // Null until made; picture controls get theirs when first shown.
  wxWindow* window = nullptr;
  int kind = ControlDescription::kText;
  int x = 0, y = 0;
  // 0: the window's default extent.
  int width = 0, height = 0;
  int hAlign = 0, vAlign = 0;
  std::string name;
  std::string condition;
  std::shared_ptr<const ControlDescription> description;
  // The element's position among its (sub)dialog's controls.
  int element = -1;
  // The picture of an image control, kept until its window is made.
  wxImage picture;
};

// Which field owns which control window id, and the command event of the
// control that reaches it.
struct FieldId {
  int windowId = 0;
  DialogField* field = nullptr;
  wxEventType type = wxEVT_NULL;
};
