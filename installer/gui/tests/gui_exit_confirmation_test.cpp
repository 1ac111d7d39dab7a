// The exit confirmation shown in place of a page on a real main frame.

#include <gtest/gtest.h>

#include "edit_box_field.h"
#include "exit_confirmation.h"
#include "gui_field_fixtures.h"
#include "main_frame.h"
#include "wx_gui.h"

namespace {

class ExitEngine : public FieldEngine {
 public:
  const DialogDescription* getExitConfirmationDialog() override { return hasDialog ? &dialog : nullptr; }
  bool isUninstallMode() override { return uninstalling; }
  DialogDescription dialog;
  bool hasDialog = true;
  bool uninstalling = false;
};

std::shared_ptr<ButtonDescription> button(const char* label, const char* condition) {
  auto d = std::make_shared<ButtonDescription>();
  d->label = label;
  d->condition = condition;
  return d;
}

std::shared_ptr<ControlDescription> control(ControlDescription::Type type, const char* text) {
  auto d = std::make_shared<ControlDescription>();
  d->type = type;
  d->text = text;
  d->hasText = true;
  d->w = 200;
  d->h = 20;
  return d;
}

class ExitConfirmation : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.set("SHOW_B", "0");
    engine.dialog.name = "ExitConfirmation";
    engine.dialog.buttons = {button("Leave", ""), button("Hidden", "[SHOW_B] == 1")};
    engine.dialog.controls = {control(ControlDescription::kText, "Really leave?"),
                              control(ControlDescription::kHLine, "")};
    gui.setExchange(&engine);
    frame = new MainFrame(&gui, "test", wxSize(400, 300), wxDEFAULT_FRAME_STYLE);
  }
  void TearDown() override {
    if (field) field->destroyControls();
    delete frame;
  }

  // A page of one field, one control and one button.
  void buildPage() {
    int y = kPageBuildTop;
    int id = kFirstFieldWindowId;
    auto d = fieldOf(FieldDescription::kEditBox);
    field = createField(&fieldHost, d, 20, &y, &id, 0, true);
    MainFrame::PageTables& page = frame->page();
    page.fields = {field.get()};
    page.fieldIds = {{id - 1, field.get()}};
    PageControl pageControl;
    pageControl.window = new wxPanel(frame->panel(), 42);
    pageControl.condition = "[CONTROL] == 1";
    page.controls = {pageControl};
    PageButton pageButton;
    pageButton.window = new wxPanel(frame->panel(), 43);
    page.buttons = {pageButton};
    engine.set("CONTROL", "1");
  }

  ExitEngine engine;
  FieldFrame fieldHost{&engine};
  WxGUI gui{false};
  MainFrame* frame = nullptr;
  std::unique_ptr<DialogField> field;
};

TEST_F(ExitConfirmation, ShowsInPlaceOfThePageAndGivesItBack) {
  ASSERT_FALSE(createExitConfirmationControls(frame));
  ASSERT_EQ(frame->exitButtons().size(), 2u);
  ASSERT_EQ(frame->exitControls().size(), 2u);
  EXPECT_EQ(frame->exitButtons()[0].windowId, kFirstExitButtonId);
  EXPECT_EQ(frame->exitButtons()[1].windowId, kFirstExitButtonId + 1);
  EXPECT_EQ(frame->exitControls()[0].windowId, kFirstExitControlId);
  for (const PageButton& b : frame->exitButtons()) EXPECT_FALSE(b.window->IsShown());
  for (const PageControl& c : frame->exitControls()) EXPECT_FALSE(c.window->IsShown());

  buildPage();
  wxWindow* pageControl = frame->page().controls[0].window;
  wxWindow* pageButton = frame->page().buttons[0].window;
  ASSERT_FALSE(setExitConfirmationDialog(frame));
  const MainFrame::PageTables& page = frame->page();
  const MainFrame::PageTables& saved = frame->savedPage();
  EXPECT_TRUE(page.fields.empty());
  EXPECT_TRUE(page.fieldIds.empty());
  ASSERT_EQ(page.buttons.size(), 2u);
  EXPECT_EQ(page.buttons[0].window, frame->exitButtons()[0].window);
  EXPECT_TRUE(page.buttons[0].window->IsShown());
  EXPECT_FALSE(page.buttons[1].window->IsShown());  // its condition is false
  ASSERT_EQ(page.controls.size(), 2u);
  for (const PageControl& c : page.controls) EXPECT_TRUE(c.window->IsShown());
  ASSERT_EQ(saved.fields.size(), 1u);
  EXPECT_EQ(saved.fieldIds.size(), 1u);
  EXPECT_FALSE(field->shown());
  EXPECT_FALSE(pageControl->IsShown());
  EXPECT_FALSE(pageButton->IsShown());
  EXPECT_EQ(frame->pressedButton(), nullptr);

  // Conditions are evaluated again on the way back.
  engine.set("CONTROL", "0");
  ASSERT_FALSE(returnFromExitConfirmation(frame));
  EXPECT_EQ(frame->page().fields, std::vector<DialogField*>{field.get()});
  EXPECT_EQ(frame->page().fieldIds.size(), 1u);
  EXPECT_TRUE(field->shown());
  EXPECT_EQ(static_cast<EditBoxField*>(field.get())->textBox()->GetPosition().y, kPageRefreshTop);
  EXPECT_FALSE(pageControl->IsShown());
  EXPECT_TRUE(pageButton->IsShown());
  for (const PageButton& b : frame->exitButtons()) EXPECT_FALSE(b.window->IsShown());
  for (const PageControl& c : frame->exitControls()) EXPECT_FALSE(c.window->IsShown());
  EXPECT_TRUE(frame->savedPage().fields.empty());
  EXPECT_TRUE(frame->savedPage().buttons.empty());
}

TEST_F(ExitConfirmation, UninstallingBuildsOnlyTextControls) {
  engine.uninstalling = true;
  ASSERT_FALSE(createExitConfirmationControls(frame));
  ASSERT_EQ(frame->exitControls().size(), 1u);
  EXPECT_EQ(frame->exitControls()[0].kind, ControlDescription::kText);
  EXPECT_EQ(frame->exitButtons().size(), 2u);
  // Building again replaces what was built.
  ASSERT_FALSE(createExitConfirmationControls(frame));
  EXPECT_EQ(frame->exitControls().size(), 1u);
  EXPECT_EQ(frame->exitButtons().size(), 2u);
}

TEST_F(ExitConfirmation, WithoutTheDialogNothingChanges) {
  engine.hasDialog = false;
  buildPage();
  const KUtils::ErrorCode building = createExitConfirmationControls(frame);
  EXPECT_STREQ(building.toString().ptr(),
               "[WxGUI::createExitConfirmationControls] -1: Exit confirmation dialog does not exist");
  const KUtils::ErrorCode showing = setExitConfirmationDialog(frame);
  EXPECT_STREQ(showing.toString().ptr(),
               "[WxGUI::setExitConfirmationDialog] -1: Exit confirmation dialog does not exist");
  EXPECT_EQ(frame->page().fields.size(), 1u);
  EXPECT_TRUE(field->shown());
  EXPECT_TRUE(frame->exitButtons().empty());
}

}  // namespace
