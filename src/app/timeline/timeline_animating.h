#pragma once
// What the frame step asks of the timeline's animations played together:
// move them on by the time since their last advance.

class TimelineAnimating {
 public:
  virtual void advance(double seconds) = 0;

 protected:
  ~TimelineAnimating() = default;
};
