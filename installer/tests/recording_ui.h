#pragma once
// A front-end that records what the engine asks it to show.

#include <string>
#include <vector>

#include "installer_ui.h"

class RecordingUI : public InstallerUI {
 public:
  struct Detail {
    std::string text;  // "<null>" for a null text
    bool flush;
    bool operator==(const Detail&) const = default;
  };
  struct Message {
    std::string text;
    std::string caption;
    int kind;
    int flags;
    bool operator==(const Message&) const = default;
  };

  int keepResponsive() override {
    ++responsiveCalls;
    return 0;
  }
  int addProgressDetail(const char* text, bool flush) override {
    details.push_back({text ? text : "<null>", flush});
    return 0;
  }
  int showMessage(const char* text, const char* caption, int kind, int flags) override {
    messages.push_back({text ? text : "", caption ? caption : "", kind, flags});
    return 0;
  }
  int isGraphical() override { return graphical; }
  const char* className() override { return "RecordingUI"; }

  int graphical = 0;
  int responsiveCalls = 0;
  std::vector<Detail> details;
  std::vector<Message> messages;
};
