// The device spacenavd serves, through libspnav's socket interface. Without
// the daemon the connection fails and the program runs without a 3D mouse.
#include <spnav.h>

#include "mouse3d/navigation.h"

namespace mouse3d {

namespace {

class SpacenavDevice final : public Device {
 public:
  ~SpacenavDevice() override { close(); }

  bool open() override {
    if (!connected) connected = spnav_open() != -1;
    return connected;
  }
  void close() override {
    if (connected) spnav_close();
    connected = false;
  }
  bool poll(Motion& motion) override {
    if (!connected) return false;
    bool moved = false;
    spnav_event event;
    while (spnav_poll_event(&event) != 0) {
      if (event.type != SPNAV_EVENT_MOTION) continue;
      motion.translation[0] += event.motion.x;
      motion.translation[1] += event.motion.y;
      motion.translation[2] += event.motion.z;
      motion.rotation[0] += event.motion.rx;
      motion.rotation[1] += event.motion.ry;
      motion.rotation[2] += event.motion.rz;
      motion.periodMs += event.motion.period;
      moved = true;
    }
    return moved;
  }

 private:
  bool connected = false;
};

}  // namespace

std::unique_ptr<Device> makeSpacenavDevice() { return std::make_unique<SpacenavDevice>(); }

}  // namespace mouse3d
