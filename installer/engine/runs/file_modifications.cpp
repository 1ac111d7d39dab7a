// File modifications: lines added after anchor lines of existing text
// files, and taken out again at uninstall time. A modification source lists
// blocks: a count and that many anchor lines, a count and that many lines to
// insert. Targets are rewritten through a new file renamed over them.

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console_log.h"
#include "logs/installation_log.h"
#include "installer.h"
#include "installer_ui.h"
#include "kutils/documents/pxml.h"
#include "changes/replacement_file.h"
#include "text_utils.h"

namespace {

// Inserts blocks of lines into existing text files and removes them again, driven by the
// ModifyFiles sections of the description. installModifyFiles expands a target and a source path
// per node and hands them to modify, which parses the source with readSource, builds the new text
// with rewrite and replaces the target. A MODIFYFILE record carries both paths to undoModifyFile,
// which runs the same chain with `undo` set. The source is read a second time then, so it still
// has to exist and list the same blocks.
constexpr int kError = 1;
constexpr int kNotFound = 2;

struct Block {
  std::vector<std::string> anchor;
  std::vector<std::string> lines;
};

// Appends to `lines` without clearing it. A trailing CR is dropped, so a source with CRLF ends
// still matches a target with LF ends.
bool readFileLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return !in.bad();
}

// The blocks of a modification source; false when it is invalid or holds
// no complete block.
bool readSource(const std::string& path, std::vector<Block>& blocks) {
  std::vector<std::string> lines;
  if (!readFileLines(path, lines)) return false;
  size_t at = 0;
  // The count of the next block part; -1 at the end of the counts.
  auto count = [&]() -> long {
    while (at < lines.size() && lines[at].find_first_not_of(" \t") == std::string::npos) ++at;
    if (at >= lines.size()) return -1;
    const std::string& line = lines[at];
    const size_t start = line.find_first_not_of(" \t");
    if (!std::isdigit(uint8_t(line[start])) && line[start] != '-') return -1;
    ++at;
    return std::strtol(line.c_str() + start, nullptr, 10);
  };
  auto take = [&](long n, std::vector<std::string>& out) {
    // Checked before an iterator is formed: a count larger than the rest of the source makes it
    // invalid instead of reading past the end. `at` does not pass lines.size(), so the subtraction
    // cannot wrap. A count of 0 is accepted and gives an empty list.
    if (n < 0 || size_t(n) > lines.size() - at) return false;
    out.assign(lines.begin() + long(at), lines.begin() + long(at) + n);
    at += size_t(n);
    return true;
  };
  while (true) {
    const size_t before = at;
    const long anchors = count();
    if (anchors == -1 && (at == before || at >= lines.size())) break;
    Block block;
    if (anchors < 0 || !take(anchors, block.anchor)) return false;
    const long inserted = count();
    if (inserted < 0 || !take(inserted, block.lines)) return false;
    blocks.push_back(std::move(block));
  }
  return !blocks.empty();
}

// Applies (or, with `undo`, takes out) the blocks; the new content in
// `out`. kNotFound when an anchor was not met.
int rewrite(const std::vector<std::string>& input, const std::vector<Block>& blocks, bool undo,
            std::vector<std::string>& out) {
  size_t at = 0;
  size_t handled = 0;
  for (const Block& block : blocks) {
    size_t match = at;
    bool found = false;
    // Adding on the left instead of subtracting on the right keeps an anchor longer than the file
    // from wrapping the unsigned bound. An empty anchor matches at once, which for a first block
    // means the top of the file.
    for (; match + block.anchor.size() <= input.size(); ++match) {
      if (std::equal(block.anchor.begin(), block.anchor.end(), input.begin() + long(match))) {
        found = true;
        break;
      }
    }
    // A missing anchor ends the work here: later blocks are not tried, the rest of the input is
    // copied unchanged, and blocks already handled keep their effect.
    if (!found) break;
    const size_t afterAnchor = match + block.anchor.size();
    out.insert(out.end(), input.begin() + long(at), input.begin() + long(afterAnchor));
    at = afterAnchor;
    if (!undo) {
      out.insert(out.end(), block.lines.begin(), block.lines.end());
    } else if (input.size() - at >= block.lines.size() &&
               std::equal(block.lines.begin(), block.lines.end(), input.begin() + long(at))) {
      // The lines are taken out by stepping over them, so they do not reach `out`. Lines that no
      // longer equal the block, say after an edit, fail the comparison and stay in the file.
      at += block.lines.size();
    } else if (input.size() - at < block.lines.size()) {
      ++handled;
      break;
    }
    ++handled;
  }
  out.insert(out.end(), input.begin() + long(at), input.end());
  return handled == blocks.size() ? 0 : kNotFound;
}

// An unreadable source or target returns kError before anything is written. With kNotFound the
// target is still replaced, by the text with the blocks that did match.
int modify(const std::string& target, const std::string& source, bool undo) {
  std::vector<Block> blocks;
  if (!readSource(source, blocks)) return kError;
  std::vector<std::string> input;
  if (!readFileLines(target, input)) return kError;
  std::vector<std::string> output;
  const int code = rewrite(input, blocks, undo, output);
  std::string text;
  for (const std::string& line : output) text += line + "\n";
  struct stat st {};
  // The replacement is a new file, so the permission bits of the old one have to be handed on; the
  // mask 07777 removes the file type that st_mode also holds.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
  return ReplacementFile::replaceWith(target, text, mode) ? code : kError;
}

}  // namespace

// Returns true on failure, the opposite of undoModifyFile, because installFiles takes a non-zero
// result of a step as an error. A failed node does not stop the nodes after it.
bool Installer::installModifyFiles(PConsole& actionLog, InstallerUI* ui) {
  const PXML& document = *m_description;
  bool failed = false;
  for (int32_t section = document.findNextByName("ModifyFiles", -1); section >= 0;
       section = document.findNextByName("ModifyFiles", section)) {
    if (!nodeConditionHolds(section)) continue;
    KUtils::Table<int32_t> children;
    document.getChildren(section, children);
    for (int32_t i = 0; i < children.count(); ++i) {
      const int32_t node = children[i];
      const char* command = document.getAttribute(node, "Command");
      if (strcasecmp(document.getNode(node).getName(), "File") != 0 || document.getAttribute(node, "Path") == nullptr ||
          command == nullptr || document.getNode(node).getText() == nullptr || strcasecmp(command, "AddAfter") != 0)
        continue;
      const std::string target = correctPath(expandedAttribute(node, "Path"));
      const std::string source = correctPath(expandedText(node));
      // Both paths go into one MODIFYFILE record, which a line break would
      // split into records an uninstallation runs.
      if (InstallationLog::breaksLine({target, source})) {
        log("ERROR: Modifying files: a path holds a line break or TAB");
        m_errors->add("ERROR modifying: a path holds a line break or TAB");
        failed = true;
        continue;
      }
      const int code = modify(target, source, false);
      if (ui) {
        ui->keepResponsive();
        const std::string line = (code == kError      ? "ERROR modifying "
                                  : code == kNotFound ? "Missing modification source "
                                                      : "Modifying ") +
                                 target;
        if (code == kError) m_errors->add(line.c_str());
        ui->addProgressDetail(line.c_str(), false);
      } else if (code == kError) {
        m_errors->add(("ERROR modifying " + target).c_str());
      }
      if (code == kError) {
        log("ERROR: Modifying files: \"%s\"", target.c_str());
        failed = true;
        actionLog.print("MODIFYFILE\t");
      } else {
        // kNotFound is recorded as well, since blocks in front of the missing anchor may now be in
        // the file and need undoing.
        actionLog.print("MODIFYFILE\tADDAFTER\t%s\t%s", target.c_str(), source.c_str());
      }
    }
    if (ui) ui->addProgressDetail(nullptr, true);
  }
  return failed;
}

// `entry` holds the fields after MODIFYFILE: ADDAFTER, target and source give three parts. Another
// number of parts is an error, while an unknown first field leaves kNotFound, which still returns
// true.
bool Installer::undoModifyFile(const char* entry, InstallerUI* ui) {
  std::vector<std::string> parts;
  for (const std::string& part : splitText(entry ? entry : "", '\t'))
    if (!part.empty()) parts.push_back(part);
  // A record of a failed modification has nothing to undo.
  if (parts.empty()) return true;
  int code = kNotFound;
  const std::string target = parts.size() > 1 ? parts[1] : "";
  if (strcasecmp(parts[0].c_str(), "ADDAFTER") == 0)
    code = parts.size() == 3 ? modify(parts[1], parts[2], true) : kError;
  if (ui) {
    ui->keepResponsive();
    const std::string line = (code == kError      ? "ERROR undoing modifications to "
                              : code == kNotFound ? "Missing modification source in "
                                                  : "Undoing modifications to ") +
                             target;
    if (code == kError) m_errors->add(line.c_str());
    ui->addProgressDetail(line.c_str(), false);
  }
  return code != kError;
}
