// The main frame on a real engine: its frameless or captioned shape, the
// main progress bar chosen by exact name, pictures placed in their boxes,
// the Alt toggle of the mnemonics and the page size it reports.

#include <wx/mstream.h>
#include <wx/listctrl.h>
#include <wx/statbmp.h>

#include "gui_wizard_fixture.h"

namespace {

std::string frameProduct(const std::string& dialogs, const std::string& root = "") {
  return R"(<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Frame</Fullname></ProductDesc></Desc>)" + root +
         R"(<DefValues/><Dialogs>)" + dialogs +
         R"(<Finish Special="Finish" w="400" h="300"><Button x="1" y="1">Done</Button></Finish></Dialogs>
         </MorvoGroupInstallation>)";
}

// A PNG of `size` in one colour.
std::string pngOf(const wxSize& size) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image(size);
  image.SetRGB(wxRect(size), 200, 30, 30);
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  std::string bytes(out.GetSize(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

using MainFrameTest = WizardTest::Wizard;

TEST_F(MainFrameTest, FramelessFrameTakesTheDialogSizeAsItsClientArea) {
  open(frameProduct(R"(<Welcome w="420" h="260"><Button x="1" y="1" DialogShift="1">Next</Button></Welcome>)",
               "<UIConfiguration><DialogsStyle>Frameless</DialogsStyle></UIConfiguration>"));
  start();
  MainFrame& frame = *gui.frame();
  EXPECT_EQ(frame.GetWindowStyleFlag() & wxCAPTION, 0);
  EXPECT_EQ(frame.GetClientSize(), wxSize(420, 260));
  EXPECT_EQ(frame.pageSize(), wxSize(420, 260));
}

TEST_F(MainFrameTest, CaptionedFrameUnlessTheDialogAsksForNone) {
  open(frameProduct(R"(<Welcome w="400" h="300"><Button x="1" y="1" DialogShift="1">Next</Button></Welcome>
    <Bare Special="NoCaption" w="400" h="300"><Button x="1" y="1" DialogShift="1">Next</Button></Bare>)"));
  start();
  EXPECT_NE(gui.frame()->GetWindowStyleFlag() & wxCAPTION, 0);
  click("Next");
  ASSERT_EQ(manager->currentDialog(), 1);
  EXPECT_EQ(gui.frame()->GetWindowStyleFlag() & wxCAPTION, 0);
  EXPECT_NE(gui.frame()->GetWindowStyleFlag() & wxSYSTEM_MENU, 0);
}

TEST_F(MainFrameTest, OnlyTheExactNameOverallMakesTheMainProgressBar) {
  struct Case {
    const char* name;
    bool main;
  };
  for (const Case& c : {Case{"Overall", true}, Case{"overall", false}, Case{"Other", false}}) {
    SCOPED_TRACE(c.name);
    open(frameProduct(std::string(R"(<Welcome w="400" h="300"><Progress x="10" y="10" w="200" h="20" Name=")") + c.name +
                 R"("/><Button x="1" y="1" DialogShift="1">Next</Button></Welcome>)"));
    start();
    MainFrame& frame = *gui.frame();
    ASSERT_EQ(frame.page().controls.size(), 1u);
    auto* bar = dynamic_cast<ProgressBarInterface*>(frame.page().controls[0].window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(frame.mainProgress() == bar, c.main);
    TearDown();
    SetUp();
  }
}

TEST_F(MainFrameTest, PicturesAreAlignedInTheirBoxesUnlessLarger) {
  open(frameProduct(R"(<Welcome w="400" h="300">
      <Image x="10" y="20" w="100" h="60" HAlign="center" VAlign="center">small.png</Image>
      <Image x="10" y="100" w="100" h="60" HAlign="right" VAlign="bottom">small.png</Image>
      <Image x="200" y="20" w="100" h="60" Condition="1 == 2">small.png</Image>
      <Image x="200" y="100" w="100" h="60">absent.png</Image>
      <Button x="1" y="1" DialogShift="1">Next</Button></Welcome>)"),
       {{"small.png", pngOf(wxSize(40, 20))}});
  start();
  const std::vector<PageControl>& controls = gui.frame()->page().controls;
  ASSERT_EQ(controls.size(), 4u);
  ASSERT_NE(controls[0].window, nullptr);
  EXPECT_EQ(controls[0].window->GetPosition(), wxPoint(10 + 30, 20 + 20));
  EXPECT_EQ(controls[0].window->GetSize(), wxSize(40, 20));
  ASSERT_NE(controls[1].window, nullptr);
  // Right and bottom anchors count from the far edges (400 - 10, 300 - 100).
  EXPECT_EQ(controls[1].window->GetPosition(), wxPoint(390 + 59, 200 + 39));
  // A picture whose condition fails gets no window yet; an alias the
  // payload lacks gives no picture and no window.
  EXPECT_EQ(controls[2].window, nullptr);
  EXPECT_TRUE(controls[2].picture.IsOk());
  EXPECT_EQ(controls[3].window, nullptr);
  EXPECT_FALSE(controls[3].picture.IsOk());
}

TEST_F(MainFrameTest, AltTogglesTheMnemonicsAndPagesResetIt) {
  open(frameProduct(R"(<Welcome w="400" h="300"><Button x="1" y="1" DialogShift="1" Default="1">&amp;Next</Button></Welcome>
    <Second w="400" h="300"><Button x="1" y="1" DialogShift="1">Next</Button></Second>)",
               "<ColourTheme><DialogBackground>336699</DialogBackground></ColourTheme>"));
  start();
  MainFrame& frame = *gui.frame();
  wxCommandEvent alt(wxEVT_MENU, MainFrame::kToggleMnemonics);
  frame.GetEventHandler()->ProcessEvent(alt);
  EXPECT_TRUE(frame.mnemonicsShown());
  frame.GetEventHandler()->ProcessEvent(alt);
  EXPECT_FALSE(frame.mnemonicsShown());
  frame.GetEventHandler()->ProcessEvent(alt);
  // The Alt accelerator of the mnemonic presses the button.
  wxCommandEvent mnemonic(wxEVT_MENU, 100);
  frame.GetEventHandler()->ProcessEvent(mnemonic);
  EXPECT_EQ(manager->currentDialog(), 1);
  EXPECT_FALSE(frame.mnemonicsShown());
  EXPECT_EQ(frame.defaultButtonId(), 100);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, TaskListShowsTheVisibleTasksAndFollowsTheirStates) {
  open(frameProduct(R"(<Steps Special="HasSubDialogs" w="400" h="300">
      <TaskLB x="10" y="10" w="200" h="120" Name="Tasks"/>
      <Button x="300" y="250" w="80" h="30" DialogShift="1">Next</Button>
      <SubDialogs>
        <One CurrentLabel="Doing one" FinishLabel="One done" UnreachedLabel="One"/>
        <Two UnreachedLabel="Two" EnableCondition="1 == 2"/>
        <Three UnreachedLabel="Three" ShowCondition="1 == 2"/>
      </SubDialogs></Steps>)"));
  start();
  MainFrame& frame = *gui.frame();
  ASSERT_EQ(frame.tasks().size(), 2u) << console.text;
  auto* list = dynamic_cast<wxListCtrl*>(frame.page().controls[0].window);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetItemCount(), 2);
  // The first task is the current one; the disabled one is inactive.
  EXPECT_EQ(list->GetItemText(0), "Doing one");
  EXPECT_EQ(frame.tasks()[0].state, 1);
  EXPECT_EQ(list->GetItemText(1), "Two");
  EXPECT_EQ(frame.tasks()[1].state, 4);
  gui.setTaskState("one", "One done", 2);
  EXPECT_EQ(list->GetItemText(0), "One done");
  EXPECT_EQ(frame.tasks()[0].state, 2);
  // Without task pictures in the payload the list has none.
  EXPECT_EQ(frame.taskIcons(), nullptr);
  EXPECT_EQ(list->GetImageList(wxIMAGE_LIST_SMALL), nullptr);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, ChoosingALanguageRewritesThePageInPlace) {
  open(frameProduct(R"(<Welcome w="400" h="300">
      <Text x="10" y="10" w="300" h="20" LangID="10">Welcome</Text>
      <Button x="300" y="250" w="80" h="30" DialogShift="1" LangID="11">Next</Button></Welcome>)",
               R"(<InstallerControlVariables><InstallerLanguage>LANG</InstallerLanguage></InstallerControlVariables>
               <Localization><Lang Name="Deutsch" Code="de"><LS id="10">Willkommen</LS><LS id="11">Weiter</LS></Lang>
               <Lang Name="English" Code="en" Default="1"/></Localization>)"));
  start();
  MainFrame& frame = *gui.frame();
  ASSERT_EQ(frame.languageMenu().count(), 2);
  EXPECT_TRUE(WizardTest::showsText(frame.panel(), "Welcome"));
  wxWindow* const text = frame.page().controls[0].window;
  wxWindow* const next = frame.page().buttons[0].window;

  wxCommandEvent choose(wxEVT_MENU, LanguageMenu::kFirstId + 0);
  frame.GetEventHandler()->ProcessEvent(choose);
  pumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(engine->getLanguageId(), 0);
  EXPECT_TRUE(WizardTest::showsText(frame.panel(), "Willkommen"));
  EXPECT_EQ(next->GetLabel(), "Weiter");
  // The same windows: the page is rewritten, not rebuilt.
  EXPECT_EQ(frame.page().controls[0].window, text);
  EXPECT_EQ(frame.page().buttons[0].window, next);
}

}  // namespace
