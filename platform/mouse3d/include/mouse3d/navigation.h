#pragma once
// The 3D-mouse navigation library: a connection under a profile name
// through which the library reads the application's view, model, pivot
// and hit properties and writes back the camera it computes from the
// device's six-axis motion, and the tree of application commands that the
// device's buttons can run. The application derives from Navigation3D
// and answers the properties by name.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mouse3d {

// Results the application answers with.
inline constexpr uint32_t kOk = 0;
// A property the application does not supply.
inline constexpr uint32_t kInvalidFunction = 0x80040001;
// No data: no selection, nothing hit, no target.
inline constexpr uint32_t kNoDataAvailable = 0x80040078;
// A setter the application does not take.
inline constexpr uint32_t kInvalidOperation = 0x80040028;

// A 4 x 4 matrix of doubles, in the order its values are passed.
using Matrix = std::array<double, 16>;
using Point = std::array<double, 3>;
struct Box {
  Point min{};
  Point max{};
};

struct Command {
  std::string id;
  std::string label;
};
struct Category {
  std::string id;
  std::string label;
  std::vector<Command> commands;
};
struct CommandSet {
  std::string id;
  std::string label;
  std::vector<Category> categories;
};

using Value = std::variant<bool, int64_t, double, std::string, Matrix, Point, Box, CommandSet>;

// Six-axis motion of the device: translation and rotation per axis, in
// the device's counts, over `periodMs`.
struct Motion {
  std::array<int, 3> translation{};
  std::array<int, 3> rotation{};
  unsigned periodMs = 0;
};

// Where motion comes from: the daemon's device, or a test's.
class Device {
 public:
  virtual ~Device() = default;
  // False when no driver or device answers.
  virtual bool open() = 0;
  virtual void close() = 0;
  // The motion waiting since the last call, summed; none when there is
  // none.
  virtual bool poll(Motion& motion) = 0;
};

// The device spacenavd serves, read through libspnav.
std::unique_ptr<Device> makeSpacenavDevice();

class Navigation3D {
 public:
  // `device`: where motion comes from; none takes spacenavd's.
  explicit Navigation3D(std::unique_ptr<Device> device = nullptr);
  virtual ~Navigation3D();
  Navigation3D(const Navigation3D&) = delete;
  Navigation3D& operator=(const Navigation3D&) = delete;

  const std::string& profileName() const { return profile; }
  void setProfileName(std::string name) { profile = std::move(name); }
  bool isOpen() const { return open; }
  // Opens the connection under the profile name; throws std::runtime_error
  // beginning "Cannot create a connection to the 3DMouse" when no driver
  // or device answers.
  void openConnection();
  void closeConnection();

  // The application writes library properties ("frame.timingSource",
  // "frame.time", "commands.tree", "commands.activeSet"); a non-zero
  // result is a refused write.
  uint32_t writeLibraryProperty(std::string_view name, const Value& value);
  // What the application last wrote, for the library's own use.
  const CommandSet& commandTree() const { return commands; }
  const std::string& activeCommandSet() const { return activeSet; }

  // One step of the library: the device's waiting motion turns the camera
  // the application answers for "view.affine" about "pivot.position" and
  // moves it, and the new camera is written back.
  void step();
  // A device button bound to a command: the library writes its id.
  uint32_t runCommand(const std::string& id) { return writeProperty("commands.activeCommand", Value{id}); }

  // The application's side: answers the property or refuses it.
  virtual uint32_t readProperty(std::string_view name, Value& value) = 0;
  virtual uint32_t writeProperty(std::string_view name, const Value& value) = 0;

 private:
  std::unique_ptr<Device> device;
  std::string profile;
  bool open = false;
  CommandSet commands;
  std::string activeSet;
  double frameTime = 0.0;
  int64_t timingSource = 0;
};

// The camera `view` (axes then position, as "view.affine" passes them)
// after `motion`: turned about `pivot` by the rotation and moved along its
// own axes by the translation, each count a fixed step of `scale` scene
// units or degrees.
Matrix moveView(const Matrix& view, const Point& pivot, const Motion& motion, double scale);

}  // namespace mouse3d
