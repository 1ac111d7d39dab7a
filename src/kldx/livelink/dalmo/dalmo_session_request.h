#pragma once
// What a review session is started with, the progress display it reports
// to, and the session controller's create and join operations, shared by the
// scene's export, the render core's session task and the live-link host's
// session client.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kldx {

// What the caller passes for a join (and, extended, for a create).
struct DalmoSessionRequest {
  // For a create the server address, for a join the join URL.
  std::string address;
  std::string nickName;
  std::array<float, 3> colour{};
  // The companion configuration file sent with the scene (create).
  std::string configPath;
  // Sent as the query item "inst" when not empty.
  std::string instance;
};

struct DalmoCreateSessionRequest : DalmoSessionRequest {
  struct File {
    std::string path;
    std::string name;
  };
  // What the scene's exporter writes for the session.
  std::string output;
  // The exported scene file, a temporary file deleted when the controller
  // drops the request.
  std::string scenePath;
  // The main scene file's name, without its folder.
  std::string sceneName;
  // The asset files: made by the export, filled by the exporter. Only files
  // inside the scene's own folders and asset paths are uploaded.
  std::shared_ptr<std::vector<File>> files;
  // Files the scene names elsewhere on this machine (a path into the home
  // folder, a key file): left out of the upload unless the user allows them.
  std::vector<File> withheldFiles;

  // The asset files, none when no list was made.
  std::size_t fileCount() const { return files ? files->size() : 0; }
};

// The session dialog's progress display of a session start.
class SessionProgress {
 public:
  virtual void setTotal(int steps) = 0;
  virtual void setStep(int step) = 0;
  virtual void setText(const char* text) = 0;
  virtual bool finished() const = 0;
  virtual void finish() = 0;
  // Asked on the session task's thread with the files a create withholds;
  // answers the ones the user allows to be uploaded. A display that shows
  // nobody the question allows none.
  virtual std::vector<DalmoCreateSessionRequest::File> allowWithheldFiles(
      const std::vector<DalmoCreateSessionRequest::File>& withheld) {
    static_cast<void>(withheld);
    return {};
  }

 protected:
  ~SessionProgress() = default;
};

// The live-link host's session controller as a session start needs it.
class DalmoSessionControlling {
 public:
  virtual bool createSession(const DalmoCreateSessionRequest& request, SessionProgress* progress) = 0;
  virtual bool joinSession(const DalmoSessionRequest& request, SessionProgress* progress) = 0;
  // The user's camera for the session: rotation columns, then the
  // position; whether it changed while a session runs.
  virtual bool updateCamera(const std::array<float, 12>& transform) = 0;

 protected:
  ~DalmoSessionControlling() = default;
};

}  // namespace kldx
