/*
 * Checks how the file sets of a description become file records, and how payload entries are then
 * found, unpacked and written to disk. The constructor of Engine builds an installer from the
 * description and a list of payload entries; parseFileSets, called directly or through
 * initInstallerData, joins the two by alias. The later tests take the same payload through the
 * alias calls: they look up destinations, fetch data from the host or an embedded installer, and
 * create files below a given folder. Those file tests work in the scratch folder of their engine.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "engine_test_support.h"
#include "payload/file_sets.h"
#include "installer_error.h"

using EngineTest::Engine;
using PayloadTest::bytesOf;

namespace {

// Three of the four sets differ in whether they survive: the first has no name and Broken has a
// ZipPathVar without a ZipPathValue, so only Core and Docs are kept. Several tests share this text
// and rely on the resulting eight records.
constexpr const char* kDescription = R"(<MorvoGroupInstallation>
  <Desc><ProductDesc><Fullname>Pellorn</Fullname></ProductDesc></Desc>
  <Installation>
    <FileSet Desc="no name"><FN Dest="[TARGET]">ignored.txt</FN></FileSet>
    <FileSet Name="Core" Desc="The core" Condition="[WITH_CORE] == 1">
      <FN Dest="[TARGET]/bin" Alias="app" Executable="" StripExeExt="'1'=='1'" BackupExisting="">bin/app.exe</FN>
      <Other>not a file</Other>
      <FN Dest="[TARGET]" ExpandVarsInFile="0" StripExeExt="'1'=='1'" Log="uninstall;CLEANUP" Condition="[X]">a/b:c\d.txt</FN>
      <FN Dest="[TARGET]" OkIfMissing="" Log="None;Uninstall">missing.dat</FN>
      <Deeper><FN Dest="[TARGET]">nested.txt</FN></Deeper>
      <FN Dest="[TARGET]"/>
    </FileSet>
    <FileSet Name="Broken" ZipPathVar="DIR"><FN>lost.txt</FN></FileSet>
    <FileSet Name="Docs" ZipPathVar="DOC" ZipPathValue="doc" InstallSkip="1">
      <FN Dest="//server/share/" Alias="manual">docs/manual.pdf</FN>
      <FN Dest="C:/P/" Alias="icon">dir/x.png</FN>
      <FN Alias="nodest">x.txt</FN>
      <FN Dest="[TARGET]" Alias="notext"></FN>
    </FileSet>
  </Installation>
<Dialogs/></MorvoGroupInstallation>)";

// Each entry is an alias, its bytes and, if not empty, the alias of another entry it duplicates.
// The lengths 13, 9, 3 and 4 return as the expected record sizes.
std::vector<Packer::Entry> payloadFiles() {
  return {{"app", bytesOf("program bytes"), ""},
          {"abcd.txt", bytesOf("text of d"), ""},
          {"manual", bytesOf("pdf"), ""},
          {"icon", bytesOf("png!"), ""}};
}

// Sets keep the order of the description, but the files inside each set come out last first. The
// set index counts kept sets only, so Docs is 1 although it is the fourth in the text.
TEST(FileSets, RecordsFollowTheDescriptionWithFilesInReverseOrder) {
  Engine engine(kDescription, false, payloadFiles());
  ASSERT_FALSE(engine.error) << engine.error.toString().ptr();
  ASSERT_EQ(engine.installer->parseFileSets(), 0);

  const auto& sets = engine.installer->fileSets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].name, "Core");
  EXPECT_EQ(sets[0].description, "The core");
  EXPECT_EQ(sets[0].condition, "[WITH_CORE] == 1");
  EXPECT_EQ(sets[1].name, "Docs");
  EXPECT_TRUE(sets[1].installSkip);
  EXPECT_FALSE(sets[1].zipSkip);
  ASSERT_EQ(sets[1].zipPathVariables.size(), 1u);
  EXPECT_STREQ(sets[1].zipPathVariables[0].first.ptr(), "DOC");

  // Without an Alias attribute the path gives the alias once its separators are removed:
  // a/b:c\d.txt becomes abcd.txt, while the file name is the part after the last separator, d.txt.
  // Executable, BackupExisting, OkIfMissing and ExpandVarsInFile count by being present, so even
  // ExpandVarsInFile="0" sets its flag. Strip stays false for d.txt, although its condition is the
  // same as that of app.exe. An FN without text still makes a record; the nested FN does not.
  struct Expected {
    int32_t set;
    const char* alias;
    const char* fileName;
    const char* dest;
    int32_t size;
    bool expand, executable, okIfMissing, strip, backup;
    uint8_t logMode;
  } expected[] = {
      {0, "", "", "[TARGET]", 0, false, false, false, false, false, 1},
      {0, "missing.dat", "missing.dat", "[TARGET]", 0, false, false, true, false, false, 0},
      {0, "abcd.txt", "d.txt", "[TARGET]", 9, true, false, false, false, false, 3},
      {0, "app", "app.exe", "[TARGET]/bin", 13, false, true, false, true, true, 1},
      {1, "notext", "", "[TARGET]", 0, false, false, false, false, false, 1},
      {1, "nodest", "x.txt", "", 0, false, false, false, false, false, 1},
      {1, "icon", "x.png", "C:/P/", 4, false, false, false, false, false, 1},
      {1, "manual", "manual.pdf", "//server/share/", 3, false, false, false, false, false, 1},
  };
  const auto& files = engine.installer->files();
  // The loop below indexes both lists with the same counter, so a different length has to end the
  // test here.
  ASSERT_EQ(files.size(), std::size(expected));
  for (size_t i = 0; i < files.size(); ++i) {
    const Expected& e = expected[i];
    // Adds the alias to each failure message; the checks in the loop would otherwise not tell
    // which record failed.
    SCOPED_TRACE(e.alias);
    EXPECT_EQ(files[i].fileSetIndex, e.set);
    EXPECT_EQ(files[i].alias, e.alias);
    EXPECT_EQ(files[i].fileName, e.fileName);
    EXPECT_EQ(files[i].dest, e.dest);
    EXPECT_EQ(files[i].size, e.size);
    EXPECT_EQ(files[i].expandVarsInFile, e.expand);
    EXPECT_EQ(files[i].executable, e.executable);
    EXPECT_EQ(files[i].okIfMissing, e.okIfMissing);
    EXPECT_EQ(files[i].stripExeExt, e.strip);
    EXPECT_EQ(files[i].backupExisting, e.backup);
    EXPECT_EQ(files[i].logMode, e.logMode);
  }
  EXPECT_EQ(files[2].condition, "[X]");

  // One message per missing payload entry, and the broken zip variables.
  const std::vector<std::string> lines = engine.console.lines();
  auto count = [&](const char* prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  // The four records without a payload entry are the one with no alias, missing.dat, notext and
  // nodest. OkIfMissing does not silence the message for missing.dat.
  EXPECT_EQ(count("ERROR: Could not find info for file: "), 4);
  EXPECT_EQ(count("Error getting ZipVar values for FileSet Broken: "), 1);
}

// The result is a set of bits, 1 for Uninstall and 2 for Cleanup, so both together give 3. None
// wins wherever it stands in the list. A null or empty list means the default 1, but a list with
// only unknown words gives 0. Letter case and empty parts are ignored.
TEST(FileSets, LogModeLists) {
  const struct {
    const char* list;
    uint8_t mode;
  } cases[] = {{nullptr, 1},      {"", 1},          {"Uninstall", 1},        {"Cleanup", 2},
               {"Uninstall;Cleanup", 3}, {"uninstall;CLEANUP", 3}, {"Cleanup;None", 0}, {"None;Uninstall", 0},
               {"Other", 0},     {";Cleanup;", 2}};
  for (const auto& c : cases) EXPECT_EQ(LogMode::parse(c.list), c.mode) << (c.list ? c.list : "(null)");
}

TEST(FileSets, TrackedDestinationsCountTheFilesTheyReceive) {
  // The file sets stand directly below the root here, not inside Installation, and are found all
  // the same.
  const std::string description = R"(<MorvoGroupInstallation>
    <Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>
    <DiskSpaceInfo><Track>TARGET</Track></DiskSpaceInfo>
    <DefValues><Value Name="TARGET" DataType="value">/opt/p</Value></DefValues>
    <FileSet Name="A" Condition="[WITH_A] == 1">
      <FN Dest="[TARGET]/bin" Alias="app">app</FN><FN Dest="/elsewhere" Alias="icon">icon</FN>
    </FileSet>
    <FileSet Name="B"><FN Dest="[TARGET]" Alias="manual">manual</FN></FileSet>
  <Dialogs/></MorvoGroupInstallation>)";
  Engine engine(description, false, payloadFiles());
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  EXPECT_EQ(engine.installer->files().size(), 3u);
  DiskSpaceEvaluator& tracker = *engine.installer->getDiskSpaceTracker();
  // The variable is watched because the condition of set A refers to it.
  EXPECT_EQ(tracker.isWatchedVariable("WITH_A"), 1);
  // The unconditional file counts at once.
  EXPECT_EQ(tracker.requiredBytes("TARGET"), 3);
  engine.installer->getVariableManager()->setVariable("WITH_A", "1");
  KUtils::ErrorCode error;
  // The tracker is told about the change only after the variable has its new value, since the
  // condition of the set is evaluated against the variables.
  tracker.onVariableChanged(error, "WITH_A", "1");
  // Only the file below the tracked destination counts.
  EXPECT_EQ(tracker.requiredBytes("TARGET"), 3 + 13);
}

TEST(FileSets, UninstallModeLooksNothingUpInThePayload) {
  PayloadTest::ScratchDir dir;
  const std::string descriptionPath = dir.file("uninstall.xml");
  ASSERT_TRUE(PayloadTest::writeFile(descriptionPath, bytesOf(kDescription)));
  const std::string logPath = dir.file("install.log");
  // The first line of the log is the path of the description, and nothing else tells the engine
  // where that file is.
  ASSERT_TRUE(PayloadTest::writeFile(logPath, bytesOf((descriptionPath + "\r\nb\r\nNUMVARS\t1\r\nVAR\tA\t1\r\n").c_str())));
  RecordingConsole console;
  Installer engine(false);
  engine.setConsole(&console, 0);
  KUtils::ErrorCode error;
  engine.init(error, logPath.c_str(), 0, Installer::kUninstallMode, Installer::kFromLog);
  ASSERT_FALSE(error) << error.toString().ptr();
  // Has to follow init, which reads the log and with it the path of the description to parse.
  engine.unpackAndParseXML(error);
  ASSERT_FALSE(error) << error.toString().ptr();
  // Lines from init and the parse are dropped, so the check at the end sees only what
  // parseFileSets wrote.
  console.text.clear();
  ASSERT_EQ(engine.parseFileSets(), 0);
  // The same eight records as with a payload, but each size stays 0 because nothing was looked up.
  EXPECT_EQ(engine.files().size(), 8u);
  for (const auto& file : engine.files()) EXPECT_EQ(file.size, 0) << file.alias;
  for (const std::string& line : console.lines()) EXPECT_EQ(line.find("Could not find info"), std::string::npos) << line;
}

TEST(AliasDestination, ExplicitAliasesGiveTheExpandedInstalledPath) {
  Engine engine(std::string(kDescription), false, payloadFiles());
  // The doubled slash inside the value must come out as a single one, whereas the leading double
  // slash of //server/share/ has to stay, as it marks a network path.
  engine.installer->getVariableManager()->setVariable("TARGET", "/opt//pellorn");
  const struct {
    const char* alias;
    int32_t result;
    const char* path;
  } cases[] = {
      {"icon", 0, "C:/P/x.png"},
      {"manual", 0, "//server/share/manual.pdf"},
      {"app", 0, "/opt/pellorn/bin/app.exe"},
      {"abcd.txt", -1, ""},  // a derived alias is not an explicit one
      {"nodest", -1, ""},
      {"notext", -1, ""},
      {"App", -1, ""},
  };
  for (const auto& c : cases) {
    char output[64] = "unchanged";
    const int32_t result = engine.installer->getAliasDestination(c.alias, output, sizeof output);
    EXPECT_EQ(result, c.result) << c.alias;
    if (c.result == 0) {
      EXPECT_STREQ(output, c.path) << c.alias;
    }
  }
  // Five characters fit beside the terminator, so C:/P/x.png is cut to C:/P/ and the result is
  // still 0. A size of 0 leaves no room even for the terminator and is refused.
  char small[6];
  EXPECT_EQ(engine.installer->getAliasDestination("icon", small, sizeof small), 0);
  EXPECT_STREQ(small, "C:/P/");
  EXPECT_EQ(engine.installer->getAliasDestination("icon", small, 0), -1);
  EXPECT_EQ(engine.installer->getAliasDestination(nullptr, small, sizeof small), -1);
}

TEST(AliasData, ExtractionFromTheEngineAndItsEmbeddedInstallations) {
  Engine host(kDescription, false, {{"readme.txt", bytesOf("host readme"), ""}, {"emb/readme.txt", bytesOf("slashed"), ""}});
  HeapBlock data;
  KUtils::ErrorCode error = host.installer->GetAliasData("readme.txt", data);
  ASSERT_FALSE(error) << error.toString().ptr();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data.get()), size_t(data.size)), "host readme");

  // Without an embedded installation of that alias, the whole alias is the host's.
  error = host.installer->GetAliasData("emb/readme.txt", data);
  ASSERT_FALSE(error) << error.toString().ptr();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data.get()), size_t(data.size)), "slashed");

  Engine embedded(kDescription, false, {{"readme.txt", bytesOf("embedded readme"), ""}});
  ASSERT_FALSE(embedded.error);
  // The raw pointer is taken before the move, because embedded.installer is empty afterwards. The
  // host owns the object from then on.
  Installer* inner = embedded.installer.get();
  inner->setOwnAlias("emb");
  host.installer->addEmbeddedInstaller(std::move(embedded.installer));
  Installer* used = nullptr;
  FileInfo entry;
  // The part before the slash now names an embedded installer, so the same request that gave the
  // host's entry above goes to inner, which is asked for readme.txt alone. The entry therefore
  // carries the alias without its prefix.
  error = host.installer->getFileFromAlias("emb/readme.txt", data, &entry, &used);
  ASSERT_FALSE(error) << error.toString().ptr();
  EXPECT_EQ(used, inner);
  EXPECT_EQ(entry.header.alias(), "readme.txt");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data.get()), size_t(data.size)), "embedded readme");
  // An empty part keeps the request at the host.
  error = host.installer->getFileFromAlias("emb/", data, nullptr, &used);
  EXPECT_TRUE(error);
  // The block still held the data of the previous call, so a failed request has to empty it.
  EXPECT_EQ(data.data, nullptr);

  EXPECT_STREQ(host.installer->GetAliasData("", data).toString().ptr(),
               "[Installer::GetAliasData] 3: Alias is necessary for data extraction - empty alias was used.");
  EXPECT_STREQ(host.installer->getFileFromAlias(nullptr, data, nullptr, nullptr).toString().ptr(),
               "[Installer::getFileFromAlias] 3: Alias is necessary for file extraction - empty alias was used.");

  // An embedded installation without payload access.
  auto bare = std::make_unique<Installer>(false);
  bare->setOwnAlias("bare");
  host.installer->addEmbeddedInstaller(std::move(bare));
  // The prefix does match an embedded installer, so the request fails there and does not fall back
  // to the host. The message quotes the whole alias, prefix included.
  EXPECT_STREQ(host.installer->GetAliasData("bare/x", data).toString().ptr(),
               "[Installer::GetAliasData] -1: Embedded installer was not initialized or has no FileManager - requested "
               "alias can not be extracted: bare/x");
  Installer empty(false);
  EXPECT_STREQ(empty.getFileFromAlias("x", data, nullptr, nullptr).toString().ptr(),
               "[Installer::getFileFromAlias] -1: FileManager instance is not present - requested alias can not be "
               "extracted: x");
  // The base class has its own implementation, which reports an error and leaves the work to
  // classes that override it.
  InstallExchangeInfo base;
  EXPECT_STREQ(base.GetAliasData("x", data).toString().ptr(), "[InstallExchangeInfo::GetAliasData] -1: Not implemented");
}

// Turns the outcome of a call into text for comparison. The message is copied into the returned
// string before the exception object goes away. Exceptions of other types pass through and fail
// the test.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const InstallerError& error) {
    return error.getMessage();
  }
  return "no error";
}

TEST(CreateFileFromAlias, WritesExpandedOrRawDataBelowTheDestination) {
  // The entry made from this text is seven characters shorter, 2097145 bytes, and has to keep that
  // size although expansion is requested.
  const std::string big(2 * 1048576, 'x');
  Engine engine(kDescription, false,
                {{"config.ini", bytesOf("root=[TARGET]\n"), ""},
                 {"tool.exe", bytesOf("#!bin"), ""},
                 {"big.txt", Packer::Bytes(big.begin(), big.end() - 7), ""},
                 {"copy.ini", {}, "config.ini"}});
  ASSERT_FALSE(engine.error);
  engine.installer->getVariableManager()->setVariable("TARGET", "/opt/p");
  // The big entry ends with a reference that would expand if it were expanded.
  const std::string out = engine.dir.path() + "/out";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);

  EXPECT_EQ(engine.installer->createFileFromAlias("config.ini", out.c_str(), true, false, 0), out + "/config.ini");
  EXPECT_EQ(PayloadTest::readFile(out + "/config.ini"), "root=/opt/p\n");
  // Written again unexpanded: the existing file is replaced.
  engine.installer->createFileFromAlias("config.ini", (out + "/").c_str(), false, false, 0);
  EXPECT_EQ(PayloadTest::readFile(out + "/config.ini"), "root=[TARGET]\n");
  // The fourth argument asks for the .exe ending to be removed, which shows both in the returned
  // path and in the file on disk.
  EXPECT_EQ(engine.installer->createFileFromAlias("tool.exe", out.c_str(), false, true, 0), out + "/tool");
  EXPECT_EQ(PayloadTest::readFile(out + "/tool"), "#!bin");
  EXPECT_EQ(engine.installer->createFileFromAlias("big.txt", out.c_str(), true, false, 0), out + "/big.txt");
  EXPECT_EQ(PayloadTest::readFile(out + "/big.txt").size(), big.size() - 7);
  // A duplicate entry is written under the name of the entry it stands for.
  EXPECT_EQ(engine.installer->createFileFromAlias("copy.ini", out.c_str(), false, false, 0), out + "/config.ini");

  EXPECT_EQ(errorOf([&] { engine.installer->createFileFromAlias("", out.c_str(), false, false, 0); }),
            "ERROR: Alias and/or destingation are not specified!");
  EXPECT_EQ(errorOf([&] { engine.installer->createFileFromAlias("tool.exe", nullptr, false, false, 0); }),
            "ERROR: Alias and/or destingation are not specified!");
  // The destination folder is not created on demand; it has to exist.
  EXPECT_EQ(errorOf([&] { engine.installer->createFileFromAlias("tool.exe", (out + "/none").c_str(), false, false, 0); }),
            "ERROR: Destination directory does NOT exist (" + out + "/none)!");
  // Only the start is compared, the reason in brackets is left open.
  EXPECT_EQ(errorOf([&] { engine.installer->createFileFromAlias("nothing", out.c_str(), false, false, 0); })
                .rfind("ERROR: Could not decompress alias: nothing (", 0),
            0u);
}

TEST(CreateFileFromAlias, AnExpansionThatOutgrowsItsBufferInstallsNothing) {
  // 700 references to a value of the longest expanded length grow past 1 MiB.
  std::string references;
  // The text itself is short, 700 times 5 or 3500 bytes. Expanded it would need 700 times 1559, or
  // 1091300 bytes, against the 1048576 of 1 MiB.
  for (int i = 0; i < 700; ++i) references += "[BIG]";
  Engine engine(kDescription, false, {{"grow.txt", bytesOf(references.c_str()), ""}});
  ASSERT_FALSE(engine.error);
  engine.installer->getVariableManager()->setVariable("BIG", std::string(1559, 'y').c_str());
  const std::string out = engine.dir.path() + "/out";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  // The old file makes a partial write visible: the target may be replaced only once the expansion
  // has succeeded.
  ASSERT_TRUE(PayloadTest::writeFile(out + "/grow.txt", bytesOf("old")));

  EXPECT_EQ(errorOf([&] { engine.installer->createFileFromAlias("grow.txt", out.c_str(), true, false, 0); }),
            "ERROR: Could not create file (" + out + "/grow.txt)!");
  // Comparing inside EXPECT_TRUE keeps the content of a possibly very large file out of the
  // failure message.
  EXPECT_TRUE(PayloadTest::readFile(out + "/grow.txt") == "old") << "the file in place stays as it was";
}

// An alias also serves as the path below the destination, so each of these five would leave the
// folder out: by a leading .., as an absolute path, by climbing one level more than it descends,
// through a linked folder, or through a link in place of the file itself.
TEST(CreateFileFromAlias, HostilePayloadNamesAndLinksAreRefused) {
  Engine engine(kDescription, false,
                {{"../escape.txt", bytesOf("out"), ""},
                 {"/etc/abs.txt", bytesOf("abs"), ""},
                 {"sub/../../up.txt", bytesOf("up"), ""},
                 {"linked/inner.txt", bytesOf("in"), ""},
                 {"victim.txt", bytesOf("new"), ""}});
  ASSERT_FALSE(engine.error);
  const std::string out = engine.dir.path() + "/out";
  const std::string outside = engine.dir.path() + "/outside";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (out + "/linked").c_str()), 0);
  ASSERT_TRUE(PayloadTest::writeFile(outside + "/victim.txt", bytesOf("old")));
  // Writing to this name without a check for links would replace the old content outside the
  // folder.
  ASSERT_EQ(::symlink((outside + "/victim.txt").c_str(), (out + "/victim.txt").c_str()), 0);

  for (const char* alias : {"../escape.txt", "/etc/abs.txt", "sub/../../up.txt", "linked/inner.txt", "victim.txt"}) {
    const std::string message = errorOf([&] { engine.installer->createFileFromAlias(alias, out.c_str(), false, false, 0); });
    // All five are reported as a file that could not be created, and the prefix check leaves the
    // path after it open.
    EXPECT_EQ(message.rfind("ERROR: Could not create file (", 0), 0u) << alias << ": " << message;
  }
  struct stat info {};
  // The error text alone does not prove that nothing was written, so the places the names would
  // resolve to are inspected as well.
  EXPECT_NE(::stat((engine.dir.path() + "/escape.txt").c_str(), &info), 0);
  EXPECT_NE(::stat((engine.dir.path() + "/up.txt").c_str(), &info), 0);
  EXPECT_NE(::stat((outside + "/inner.txt").c_str(), &info), 0);
  EXPECT_EQ(PayloadTest::readFile(outside + "/victim.txt"), "old");
}

}  // namespace
