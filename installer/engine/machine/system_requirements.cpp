// The processor instruction sets a product (and each embedded installation)
// requires; a missing one stops the installation with a message.

#include <cstdio>
#include <cstring>

#include "installer.h"
#include "installer_ui.h"
#include "system/instruction_sets.h"
#include "kutils/documents/pxml.h"

using KUtils::ErrorCode;

namespace {
constexpr int kInstructionSetCount = 36;
}

void Installer::checkProductSystemRequirements(ErrorCode& error, InstallerUI* ui, const CpuidQuery& cpuid) {
  error = ErrorCode();
  if (!isDescriptionParsed()) {
    error = ErrorCode("Installer::checkProductSystemRequirements", -1,
                      "Incomplete initialization for product requirements check.");
    return;
  }
  for (const std::unique_ptr<Installer>& embedded : m_embedded) {
    embedded->checkProductSystemRequirements(error, ui, cpuid);
    if (error) return;
  }
  const PXML& document = *m_description;
  const int32_t x64 = document.findPath("MorvoGroupInstallation/ProductRequirements/x64", -1, nullptr);
  if (x64 < 0) return;
  uint64_t mask = 0;
  KUtils::Table<int32_t> children;
  document.getChildren(x64, children);
  for (int32_t i = 0; i < children.count(); ++i) {
    const PXMLNode& node = document.getNode(children[i]);
    const char* name = node.getName() ? node.getName() : "";
    const char* text = node.getText() ? node.getText() : "";
    if (std::strcmp(name, "InstructionSet") != 0) {
      log("WARNING: Unknown CPU requirement type: %s", name);
      continue;
    }
    int bit = -1;
    for (int candidate = 0; candidate < kInstructionSetCount && bit < 0; ++candidate) {
      char known[32];
      instructionSetNames(known, sizeof known, uint64_t(1) << candidate);
      if (*known != '\0' && std::strcmp(known, text) == 0) bit = candidate;
    }
    if (bit < 0)
      log("WARNING: Unrecognized required Instruction Set Architecture: %s", text);
    else
      mask |= uint64_t(1) << bit;
  }
  if (mask == 0) return;
  const uint64_t supported = supportedInstructionSets(mask, cpuid);
  if (supported == mask) return;
  char names[2048];
  instructionSetNames(names, sizeof names, mask ^ supported);
  char text[2200];
  std::snprintf(text, sizeof text, "Incompatible CPU detected! Missing instruction sets: %s", names);
  if (ui != nullptr) {
    ui->showMessage(text, "System Requirements", 2, 0);
    ui->setExitCode(-3);
  }
  error = ErrorCode("Installer::checkProductSystemRequirements", 3, "CPU ISA Requirement failure: %s", text);
}
