/*
 * Stores each call in plain public fields, so that a test can hand the object to the engine and
 * afterwards compare what arrived, in order. The calls that return a number answer 0, apart from
 * isGraphical(), which returns whatever the test put in `graphical`. Nothing is ever cleared, so
 * the records of several runs with one object add up.
 */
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
    // A null text or caption is stored as an empty one, so unlike in Detail the two can't be told
    // apart.
    messages.push_back({text ? text : "", caption ? caption : "", kind, flags});
    return 0;
  }
  int isGraphical() override { return graphical; }
  void showSplashScreen(const void* data, int64_t size, int width, int height) override {
    // Copies by length, so zero bytes in the data are kept.
    splash.assign(static_cast<const char*>(data), size_t(size));
    splashWidth = width;
    splashHeight = height;
  }
  const char* className() override { return "RecordingUI"; }
  void performWindowAction(int action) override { windowActions.push_back(action); }
  void refreshDialog(int dialog, int sub, int flags, bool force) override {
    refreshes.push_back({dialog, sub, flags, force});
  }

  int graphical = 0;
  int responsiveCalls = 0;
  std::string splash;
  int splashWidth = 0;
  int splashHeight = 0;
  std::vector<Detail> details;
  std::vector<Message> messages;
  std::vector<int> windowActions;
  struct Refresh {
    int dialog, sub, flags;
    bool force;
    bool operator==(const Refresh&) const = default;
  };
  std::vector<Refresh> refreshes;
};
