// The whole wizard in one process: a payload packed by klpack, the engine
// on it, and clicks through the welcome, folder, copy-progress and finish
// pages that put the files under the chosen folder. Each page is captured
// under the build folder (installer-shots/) for a person to look at; the
// test asserts facts about it.

#include <filesystem>

#include <wx/textctrl.h>

#include "dialog_field.h"
#include "gui_wizard_fixture.h"

namespace {

using WizardTest::capturePage;
using WizardTest::showsText;

class WizardEndToEnd : public WizardTest::Wizard {
 protected:
  std::string description() const {
    return R"(<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn Wizard</Fullname></ProductDesc></Desc>
  <Installation><Uninstall><InstallLogFile>[PREFIX]/uninstall/install.log</InstallLogFile>
    <UninstallXmlFile>[PREFIX]/uninstall/install.xml</UninstallXmlFile>
    <UninstallCmd>[PREFIX]/uninstall/setup</UninstallCmd></Uninstall></Installation>
  <ColourTheme><DialogBackground>336699</DialogBackground><ActiveText>FFFFFF</ActiveText>
    <InactiveText>C0C0C0</InactiveText></ColourTheme>
  <DefValues><Value Name="PREFIX" DataType="value">)" +
           prefix + R"(</Value></DefValues>
  <FileSet Name="Main">
    <FN Dest="[PREFIX]/bin" Alias="tool" Executable="1">tool</FN>
    <FN Dest="[PREFIX]/share" Alias="readme">readme.txt</FN>
    <FN Dest="[PREFIX]/uninstall" Alias="copy.xml">install.xml</FN>
  </FileSet>
  <Dialogs>
    <Welcome w="500" h="360">
      <Text x="20" y="20" w="460" h="40" Name="Intro">Welcome to Pellorn</Text>
      <Button x="400" y="310" w="80" h="30" DialogShift="1" Default="1" Disableable="1">&amp;Next</Button>
    </Welcome>
    <Folder w="500" h="360">
      <Text x="20" y="20" w="460" h="30">Choose the folder</Text>
      <Field Type="Directory" Label="Folder" y="80">PREFIX</Field>
      <Button x="300" y="310" w="80" h="30" DialogShift="-1">Back</Button>
      <Button x="400" y="310" w="80" h="30" DialogShift="1" Default="1" Disableable="1">Install</Button>
    </Folder>
    <CopyProgress w="500" h="360">
      <Text x="20" y="20" w="460" h="30">Copying files</Text>
      <Progress x="20" y="70" w="460" h="20" Name="Overall"/>
      <Text x="20" y="100" w="460" h="20" Name="Destination"> </Text>
      <List x="20" y="130" w="460" h="160" Name="Destfilelist"/>
      <Button x="400" y="310" w="80" h="30" DialogShift="1" Default="1" Disableable="1">Next</Button>
    </CopyProgress>
    <Finish w="500" h="360" Special="Finish">
      <Text x="20" y="20" w="460" h="30">Pellorn is installed</Text>
      <Button x="400" y="310" w="80" h="30" DialogShift="1" Default="1">Finish</Button>
    </Finish>
  </Dialogs></MorvoGroupInstallation>)";
  }
};

TEST_F(WizardEndToEnd, ClicksThroughThePagesAndInstallsUnderTheChosenFolder) {
  open(description(), {{"tool", "#!/bin/sh\necho tool\n"}, {"readme", "read me\n"}, {"copy.xml", "<x/>"}});
  start();
  MainFrame& frame = *gui.frame();
  EXPECT_EQ(frame.GetTitle(), "Pellorn Wizard");

  const wxImage welcome = capturePage(frame, "01-welcome");
  EXPECT_EQ(welcome.GetSize(), wxSize(500, 360));
  // The theme's dialog background where no control stands.
  EXPECT_TRUE(pixelIs(welcome, 5, 200, wxColour(0x33, 0x66, 0x99)));
  EXPECT_TRUE(showsText(frame.panel(), "Welcome to Pellorn"));
  ASSERT_NE(button("&Next"), nullptr);
  EXPECT_EQ(button("&Next")->windowId, 100);
  EXPECT_TRUE(button("&Next")->window->IsEnabled());
  click("&Next");

  ASSERT_EQ(manager->currentDialog(), 1);
  const std::string chosen = prefix + "-chosen";
  engine->getVariableManager()->setVariable("PREFIX", chosen.c_str());
  gui.loadDialogValues(1, -1);
  const wxImage folder = capturePage(frame, "02-folder");
  EXPECT_TRUE(showsText(frame.panel(), "Choose the folder"));
  ASSERT_EQ(frame.page().fields.size(), 1u);
  EXPECT_TRUE(frame.page().fields[0]->shown());
  EXPECT_TRUE(pixelIs(folder, 5, 300, wxColour(0x33, 0x66, 0x99)));
  click("Install");

  // The copy runs on a worker; its progress and log lines reach the page
  // and its end enables the page's Next button again.
  ASSERT_EQ(manager->currentDialog(), 2);
  ASSERT_TRUE(runUntil([&] { return engine->getInstallerState() == 0 && button("Next")->window->IsEnabled(); },
                       std::chrono::milliseconds(20000)))
      << console.text;
  pumpFor(std::chrono::milliseconds(100));
  capturePage(frame, "03-copy-progress");
  ASSERT_NE(frame.mainProgress(), nullptr);
  EXPECT_EQ(frame.mainProgress()->GetValue(), 100);
  auto* log = dynamic_cast<wxTextCtrl*>(frame.FindWindow(303));
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->GetValue().Contains("tool")) << log->GetValue();
  EXPECT_FALSE(manager->operationFailed()) << console.text;
  click("Next");

  ASSERT_EQ(manager->currentDialog(), 3);
  capturePage(frame, "04-finish");
  EXPECT_TRUE(showsText(frame.panel(), "Pellorn is installed"));
  click("Finish");
  // The finished flow closes the frame on the next idle pass.
  ASSERT_TRUE(runUntil([&] { return gui.frame() == nullptr; }));
  EXPECT_TRUE(manager->finished());

  EXPECT_EQ(PayloadTest::readFile(chosen + "/bin/tool"), "#!/bin/sh\necho tool\n");
  EXPECT_EQ(PayloadTest::readFile(chosen + "/share/readme.txt"), "read me\n");
  EXPECT_FALSE(std::filesystem::exists(prefix + "/bin/tool"));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
