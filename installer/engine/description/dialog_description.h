#pragma once
// The wizard as the install description gives it: dialogs with their
// fields, passive controls, buttons, task lists, sub-dialogs and triggers.
// Fields, controls and buttons are shared with the front-ends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "description/colour_theme.h"
#include "description/trigger_entry.h"

// Alignment codes of buttons, controls and fields (0: not given).
enum Alignment : int32_t {
  kAlignNone = 0,
  kAlignLeft = 20,
  kAlignTop = 21,
  kAlignCenter = 22,
  kAlignRight = 23,
  kAlignBottom = 24,
};

// "Normal" 1, "Light" 2, "Bold" 3 (exact), anything else and null 0.
int32_t fontWeightFromName(const char* name);

struct ButtonDescription {
  // Button flags.
  static constexpr uint8_t kNavigates = 1;
  static constexpr uint8_t kHasAction = 2;
  static constexpr uint8_t kLinkStyle = 4;
  static constexpr uint8_t kDisableable = 8;
  static constexpr uint8_t kDefault = 0x10;
  // Style flags.
  static constexpr int32_t kStyleExit = 2;
  static constexpr int32_t kStyleIconize = 4;
  static constexpr int32_t kStyleBack = 8;
  static constexpr int32_t kStyleLanguageMenu = 0x10;
  static constexpr int32_t kStyleForward = 0x20;

  std::string label;
  std::string condition;
  std::string enableCondition;
  std::string action;
  int32_t dialogShift = 0;
  int32_t langId = -1;
  uint8_t flags = 0;
  int32_t x = 0, y = 0, w = 80, h = 30;
  int32_t style = 0;
  int32_t fontSize = -1;
  int32_t fontWeight = 0;
  int32_t hAlign = kAlignNone;
  int32_t vAlign = kAlignNone;
  int32_t background = ColourTheme::kUnset;
  int32_t foreground = ColourTheme::kUnset;
  int32_t activeBackground = ColourTheme::kUnset;
  int32_t activeForeground = ColourTheme::kUnset;
  int32_t disabledBackground = ColourTheme::kUnset;
};

struct ControlDescription {
  enum Type : int32_t {
    kText = 10,
    kImage,
    kHLine,
    kRichEditText,
    kProgress,
    kList,
    kTaskLB,
    kBorder,
    kSlideShow,
    kHtmlEditText,
    kPlainEditText,
    kRect,
  };
  int32_t type = kText;
  std::string name;
  std::string condition;
  std::string details;
  // The element's content with "\n" sequences as line breaks.
  std::string text;
  bool hasText = false;
  int32_t langId = -1;
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t fontSize = -1;
  int32_t fontWeight = 0;
  int32_t hAlign = kAlignNone;
  int32_t vAlign = kAlignNone;
  int32_t background = ColourTheme::kUnset;
  int32_t foreground = ColourTheme::kUnset;
};

struct FieldDescription {
  enum Type : int32_t {
    kUnknown = 0,
    kDirectory = 30,
    kCheckBox = 31,
    kRadioButtons = 32,
    kInstallParameter = 34,
    kEditBox = 36,
    kPassword = 37,
    kDiskSpace = 38,
    kTextWithLinks = 40,
    kDropdownList = 41,
  };
  // Details mask.
  static constexpr int32_t kPathValidation = 1;
  static constexpr int32_t kAccessCheck = 2;

  std::string label;
  // The installer variable the field edits.
  std::string variable;
  int32_t type = kUnknown;
  std::string content;
  std::string condition;
  std::string description;
  std::string enable;
  std::string validationVariable;
  std::string tooltip;
  std::string style;
  int32_t details = 0;
  int32_t x = -1, y = -1, w = -1, h = -1;
  int32_t fontSize = -1;
  int32_t fontWeight = 0;
  int32_t hAlign = kAlignNone;
  int32_t vAlign = kAlignNone;
  int32_t background = ColourTheme::kUnset;
  int32_t labelColour = ColourTheme::kUnset;
  int32_t inputBackground = ColourTheme::kUnset;
  int32_t inputText = ColourTheme::kUnset;
  int32_t buttonBackground = ColourTheme::kUnset;
  int32_t buttonText = ColourTheme::kUnset;
  int32_t invalidBackground = ColourTheme::kUnset;
  int32_t invalidText = ColourTheme::kUnset;
  int32_t alignPositionX = 0;
  int32_t langId = -1;
  int32_t descLangId = -1;
  int32_t tooltipLangId = -1;
  int32_t contentLangId = -1;
};

struct TaskDescription {
  std::string name;
  std::string currentLabel;
  std::string finishLabel;
  std::string unreachedLabel;
  std::string showCondition;
  std::string enableCondition;
};

struct DialogDescription {
  // Special flags.
  static constexpr int32_t kBadFinish = 1;
  static constexpr int32_t kHasSubDialogs = 2;
  static constexpr int32_t kAutoNext = 4;
  static constexpr int32_t kFinish = 8;
  static constexpr int32_t kWeakCondition = 0x10;
  static constexpr int32_t kBusy = 0x20;
  static constexpr int32_t kAutomated = 0x40;
  static constexpr int32_t kNoCaption = 0x80;

  std::string name;
  int32_t element = 0;
  int32_t width = 760;
  int32_t height = 520;
  int32_t background = ColourTheme::kUnset;
  int32_t foreground = ColourTheme::kUnset;
  int32_t special = 0;
  std::string condition;
  std::string autoCondition;
  std::string installerAlias;
  bool useMainProgress = false;
  std::vector<std::shared_ptr<FieldDescription>> fields;
  std::vector<std::shared_ptr<ControlDescription>> controls;
  std::vector<std::shared_ptr<ButtonDescription>> buttons;
  std::vector<TaskDescription> tasks;
  std::vector<DialogDescription> subDialogs;
  std::vector<TriggerEntry> triggers;
  std::vector<std::string> retained;
};
