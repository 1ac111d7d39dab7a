#pragma once
// The X server's own pointer, moved and clicked through the server's test
// extension as a person's mouse is: the program gets what the server makes
// of it (the crossings of windows, the grabs of menus), which the toolkit's
// test events, handed to a widget directly, skip.

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QPoint>

class RealPointer {
 public:
  RealPointer() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const char name[] = "XTEST";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection_, xcb_query_extension(connection_, sizeof(name) - 1, name), nullptr);
    usable_ = reply != nullptr && reply->present != 0;
    std::free(reply);
  }
  ~RealPointer() { xcb_disconnect(connection_); }
  RealPointer(const RealPointer&) = delete;
  RealPointer& operator=(const RealPointer&) = delete;

  // Whether the display offers the test extension.
  bool usable() const { return usable_; }
  // The pointer to `global` (screen coordinates).
  void moveTo(QPoint global) { fake(kMotion, 0, global); }
  void press() { fake(kButtonPress, kLeftButton); }
  void release() { fake(kButtonRelease, kLeftButton); }

 private:
  static constexpr uint8_t kButtonPress = 4;
  static constexpr uint8_t kButtonRelease = 5;
  static constexpr uint8_t kMotion = 6;
  static constexpr uint8_t kLeftButton = 1;
  static constexpr uint8_t kFakeInput = 2;

  // The extension's FakeInput request; the server acts on it at once.
  struct FakeInputRequest {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint8_t type;
    uint8_t detail;
    uint8_t pad0[2];
    uint32_t time;
    xcb_window_t root;
    uint8_t pad1[8];
    int16_t rootX;
    int16_t rootY;
    uint8_t pad2[7];
    uint8_t deviceId;
  };
  static_assert(sizeof(FakeInputRequest) == 36);

  void fake(uint8_t type, uint8_t detail, QPoint at = {}) {
    if (!usable_) return;
    static xcb_extension_t extension = {"XTEST", 0};
    const xcb_protocol_request_t request = {1, &extension, kFakeInput, 1};
    FakeInputRequest body{};
    body.type = type;
    body.detail = detail;
    body.root = type == kMotion ? root_ : 0;
    body.rootX = static_cast<int16_t>(at.x());
    body.rootY = static_cast<int16_t>(at.y());
    iovec parts[3] = {};
    parts[2].iov_base = &body;
    parts[2].iov_len = sizeof(body);
    xcb_send_request(connection_, 0, parts + 2, &request);
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  bool usable_ = false;
};
