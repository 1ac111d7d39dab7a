#pragma once
// The review-session dialogs the main window opens: the one that starts
// or joins a session and the one that shows the running session.

#include <QString>

class ReviewSessionDialogs {
 public:
  virtual ~ReviewSessionDialogs() = default;
  // The start dialog, made on first use and kept, shown non-modally.
  virtual void showNewSession() = 0;
  virtual void closeNewSession() = 0;
  // The start dialog leaves its busy state, clears its status and takes
  // input again.
  virtual void resetNewSession() = 0;
  // The running session's address or message, modal; `hosting` when this
  // side started it.
  virtual void showSessionInfo(const QString& text, bool hosting) = 0;

 protected:
  ReviewSessionDialogs() = default;
  ReviewSessionDialogs(const ReviewSessionDialogs&) = default;
  ReviewSessionDialogs& operator=(const ReviewSessionDialogs&) = default;
};
