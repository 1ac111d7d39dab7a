#pragma once
// An engine opened on an installer image whose payload the packer built
// around a given install description.

#include <memory>
#include <string>

#include "installer.h"
#include "payload_test_support.h"
#include "recording_console.h"

namespace EngineTest {

// An install description of product "P" around `body`.
inline std::string installationWith(const std::string& body) {
  return "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>" + body +
         "<DefValues/></MorvoGroupInstallation>";
}

// Writes an installer image carrying `description` as "install.xml" (plus
// `extra` entries) to `path`; the payload offset, or -1.
inline int64_t writeInstaller(const std::string& path, const std::string& description,
                              std::vector<Packer::Entry> extra = {}) {
  Packer::Archive archive;
  archive.first.entries.push_back({"install.xml", PayloadTest::bytesOf(description.c_str()), ""});
  for (auto& entry : extra) archive.first.entries.push_back(std::move(entry));
  archive.second.entries.push_back({"data.bin", PayloadTest::bytesOf("file data"), ""});
  Packer::Installer image;
  if (!Packer::buildInstaller(PayloadTest::fakeImage(), archive, Packer::Trailer::None, {}, image)) return -1;
  return PayloadTest::writeFile(path, image.bytes) ? image.payloadOffset : -1;
}

struct Engine {
  PayloadTest::ScratchDir dir;
  RecordingConsole console;
  std::unique_ptr<Installer> installer;
  KUtils::ErrorCode error;

  explicit Engine(const std::string& description, bool elevated = false, std::vector<Packer::Entry> extra = {}) {
    installer = std::make_unique<Installer>(elevated);
    installer->setConsole(&console, 0);
    const std::string path = dir.file("setup.bin");
    const int64_t offset = writeInstaller(path, description, std::move(extra));
    EXPECT_GE(offset, 0);
    installer->init(error, path.c_str(), offset, Installer::kBackupFiles, Installer::kFromPayload);
  }
};

}  // namespace EngineTest
