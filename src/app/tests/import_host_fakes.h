/*
 * Answers the import routing's questions from public fields and writes most calls as short texts
 * into one list, so a test can compare the whole sequence with an expected Calls value. Tasks are
 * also kept as objects, for checks on details the texts leave out. The plain state queries, such
 * as importsAllowed and consoleMode, leave no text.
 */
#pragma once
// An import host that records what the routing asks of it, in order.

#include <memory>
#include <string>
#include <vector>

#include "app/imports/scene_import.h"

class RecordingImportHost final : public FileImportHost {
 public:
  bool importsAllowed() const override { return allowed; }
  void openTestFolder(const QString& path) override { calls.push_back("test folder " + path.toStdString()); }
  bool startTestSuite(const QString& path) override {
    calls.push_back("suite? " + path.toStdString());
    return suiteTaken;
  }
  void addTask(std::shared_ptr<BaseTaskInfo> task) override {
    // Kept whatever its type; a task of a type not named below shows up here but not in `calls`.
    // The casts rely on the type field matching the object's real class.
    tasks.push_back(task);
    if (task->type == TaskLoadScene)
      calls.push_back("load scene " + static_cast<LoadSceneTaskInfo&>(*task).name.toStdString());
    else if (task->type == TaskLoadConfig)
      calls.push_back("load config " + static_cast<LoadConfigTaskInfo&>(*task).name.toStdString());
    else if (task->type == TaskAppendScene)
      calls.push_back("append " + static_cast<AppendSceneTaskInfo&>(*task).path.toStdString());
  }
  void useEnvironmentImage(const QString& path) override { calls.push_back("environment " + path.toStdString()); }
  void useColourLookUpTable(const QString& path) override { calls.push_back("lut " + path.toStdString()); }
  int dropBehavior() const override { return behaviour; }
  int askOpenOrMerge(bool dragDrop) override {
    calls.push_back(dragDrop ? "ask dropped" : "ask imported");
    return openOrMerge;
  }
  bool confirmDiscardChanges() override {
    calls.push_back("discard?");
    return discard;
  }
  bool confirmFolderRun(const QString&) override {
    calls.push_back("run folder?");
    // Shares its answer with confirmDiscardChanges, so one test cannot answer the two questions
    // differently.
    return discard;
  }
  MeshConversion askMeshConversion(const QString& path) override {
    calls.push_back("convert? " + path.toStdString());
    return conversion;
  }
  void countMeshConversion() override { calls.push_back("conversion counted"); }
  bool consoleMode() const override { return console; }
  bool experimentalImportWarned() const override { return warned; }
  // Leaves no text in `calls`; the effect shows in `warned`, which experimentalImportWarned then
  // returns.
  void setExperimentalImportWarned() override { warned = true; }
  void showWarning(const QString& title, const QString& text) override {
    calls.push_back("warning " + title.toStdString());
    // Only the latest warning's text is kept, while each title goes into the list.
    warningText = text;
  }
  void showUsdDependencies(const QString& path) override { calls.push_back("dependencies of " + path.toStdString()); }
  bool focusViewport() override {
    calls.push_back("focus");
    return windowVisible;
  }
  void leavePlacementTool() override { calls.push_back("leave tool"); }
  void setGizmoDragFlags(bool dragging, bool align) override {
    // Dragging without alignment gives "drag flags on free".
    calls.push_back(std::string("drag flags ") + (dragging ? "on" : "off") + (align ? " aligned" : " free"));
  }

  // A missing index throws, but the cast is unchecked: task `i` must be an append, counting tasks
  // of every type.
  const AppendSceneTaskInfo& append(size_t i) const { return static_cast<const AppendSceneTaskInfo&>(*tasks.at(i)); }

  bool allowed = true;
  bool suiteTaken = false;
  int behaviour = 0;
  int openOrMerge = 1;
  bool discard = true;
  MeshConversion conversion;
  bool console = false;
  bool warned = false;
  bool windowVisible = true;
  QString warningText;
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<BaseTaskInfo>> tasks;
};

// The calls a test expects, as the host records them.
using Calls = std::vector<std::string>;
