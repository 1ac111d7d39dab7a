#pragma once
// The fields' tests: an engine that answers from a real variable manager
// and a few settable values, and a main frame stand-in that records what
// the fields ask of it and measures texts at 7 by 16 pixels per character.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialog_field.h"
#include "machine/disk_space_evaluator.h"
#include "gui_test_support.h"
#include "install_exchange_info.h"
#include "variable_manager.h"

class FieldEngine : public InstallExchangeInfo {
 public:
  VariableManager variables;
  DiskSpaceEvaluator diskSpace{variables};
  UIConfiguration configuration;
  bool customColours = false;
  int state = 0;
  std::map<std::string, int> dependants;

  VariableManager* getVariableManager() override { return &variables; }
  const UIConfiguration* getUIConfiguration() override { return &configuration; }
  bool hasCustomColours() override { return customColours; }
  int32_t getThemeColour(int32_t index) override { return 0xFF000000 | (index * 0x010101); }
  int32_t setInstallerState(int32_t value) override {
    state = value;
    return 0;
  }
  int32_t getInstallerState() override { return state; }
  DiskSpaceEvaluator* getDiskSpaceTracker() override { return &diskSpace; }

  std::string get(const char* name) {
    char buffer[1600] = {};
    variables.getVariable(name, buffer, sizeof buffer);
    return buffer;
  }
  void set(const char* name, const char* value) { variables.setVariable(name, value); }
};

class FieldFrame : public FieldHost {
 public:
  static constexpr int kCharWidth = 7;
  static constexpr int kCharHeight = 16;

  explicit FieldFrame(FieldEngine* engine) : engine_(engine) {}

  wxWindow* pagePanel() override { return shown.panel; }
  wxSize pageSize() const override { return {400, 300}; }
  int lineHeight() const override { return 16; }
  InstallExchangeInfo* installer() override { return engine_; }
  int variableDependants(const std::string& variable) override {
    const auto found = engine_->dependants.find(variable);
    return found == engine_->dependants.end() ? 0 : found->second;
  }
  void refreshCurrentDialog(int flags, bool force) override {
    refreshes.emplace_back(flags, force);
    if (onRefresh) onRefresh();
  }
  void runButtonAction(const std::string& action) override { actions.push_back(action); }
  void addFieldId(int id, wxEventType type, DialogField* field) override {
    fieldIds.push_back({id, type, field});
  }
  void setPressedButton(wxWindow* window) override { pressed = window; }
  void setEnterNavigates(bool on) override { enterNavigates = on; }
  wxSize textExtent(const wxString& text, const wxFont&) override {
    return {static_cast<int>(text.length()) * kCharWidth, kCharHeight};
  }

  struct FieldId {
    int id;
    wxEventType type;
    DialogField* field;
  };
  ShownFrame shown;
  std::vector<std::pair<int, bool>> refreshes;
  std::function<void()> onRefresh;
  std::vector<std::string> actions;
  std::vector<FieldId> fieldIds;
  wxWindow* pressed = nullptr;
  bool enterNavigates = false;

 private:
  FieldEngine* engine_;
};

// A description of `type` bound to the variable "V".
inline std::shared_ptr<FieldDescription> fieldOf(int32_t type, const std::string& label = "Label") {
  auto description = std::make_shared<FieldDescription>();
  description->type = type;
  description->label = label;
  description->variable = "V";
  return description;
}

// Builds fields through the factory at x = 20 and a running y of 65, and
// takes their controls away at the end.
class FieldTest : public ::testing::Test {
 protected:
  DialogField* make(std::shared_ptr<FieldDescription> description, bool shown = true) {
    auto field = createField(&frame, std::move(description), 20, &y, &nextId, 0, shown);
    if (!field) return nullptr;
    fields.push_back(std::move(field));
    return fields.back().get();
  }
  template <typename Field>
  Field* makeAs(std::shared_ptr<FieldDescription> description, bool shown = true) {
    DialogField* field = make(std::move(description), shown);
    auto* typed = dynamic_cast<Field*>(field);
    EXPECT_NE(typed, nullptr);
    return typed;
  }
  void TearDown() override {
    for (auto& field : fields) field->destroyControls();
    fields.clear();
    // Windows handed over for deferred deletion go before the frame does.
    wxTheApp->ProcessIdle();
  }

  FieldEngine engine;
  FieldFrame frame{&engine};
  int y = kPageBuildTop;
  int nextId = kFirstFieldWindowId;
  std::vector<std::unique_ptr<DialogField>> fields;
};
