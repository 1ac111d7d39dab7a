#pragma once
// Qt's own messages go to the debug log as developer lines rather than to
// the terminal: notes of the platform plug-in such as the off-screen one's
// "This plugin does not support propagateSizeHints()", or a missing
// XDG_RUNTIME_DIR. Critical and fatal messages go to the terminal as well,
// through the handler that was in place before.

// Installs the route for its lifetime (one at a time). Messages that come
// while the renderer's log has no sink (before the application opens the
// debug log, or after it closed it) wait; flush() hands them on.
class QtMessageRoute {
 public:
  QtMessageRoute();
  // Puts the previous handler back and hands it the messages still waiting.
  ~QtMessageRoute();
  QtMessageRoute(const QtMessageRoute&) = delete;
  QtMessageRoute& operator=(const QtMessageRoute&) = delete;

  // Hands the messages that waited to the debug log, once it is open.
  void flush();
};
