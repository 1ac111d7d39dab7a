#pragma once
// The X server's own pointer, moved and clicked through the server's test
// extension as a person's mouse is: the program gets what the server makes
// of it (the crossings of windows, the grabs of menus), which the toolkit's
// test events, handed to a widget directly, skip.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>

#include <QPoint>

class RealPointer {
 public:
  RealPointer() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_test_id);
    usable_ = extension != nullptr && extension->present != 0;
  }
  ~RealPointer() { xcb_disconnect(connection_); }
  RealPointer(const RealPointer&) = delete;
  RealPointer& operator=(const RealPointer&) = delete;

  // Whether the display offers the test extension.
  bool usable() const { return usable_; }
  // The pointer to `global` (screen coordinates).
  void moveTo(QPoint global) { fake(XCB_MOTION_NOTIFY, 0, global); }
  void press() { fake(XCB_BUTTON_PRESS, kLeftButton); }
  void release() { fake(XCB_BUTTON_RELEASE, kLeftButton); }

 private:
  static constexpr uint8_t kLeftButton = 1;

  // The server acts on a fake event at once, at the current time.
  void fake(uint8_t type, uint8_t detail, QPoint at = {}) {
    if (!usable_) return;
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                        static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 0);
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_NONE;
  bool usable_ = false;
};
