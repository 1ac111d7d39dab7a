#pragma once
// An animated item of the timeline: a span on its parent's timeline, a
// current time, frame numbers at a frame rate, trims at both ends, a
// playback speed and four flags. Camera shots, transitions, pauses, the sun
// and the scene's own animation are leaves; the tracks and the root are
// groups of them. All times are in seconds; frames are whole numbers at the
// animation's frame rate.
//
// Every operation is virtual and every call among them is a virtual call,
// so that an override (a group's `setFps` or `propagateTime`, a leaf's
// `reset`) takes effect wherever the base uses it.

#include <QObject>

class Animation : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE explicit Animation(QObject* parent = nullptr);

  virtual void reset();

  virtual void setSpan(double start, double duration);
  virtual double start() const { return start_; }
  virtual double end() const { return start() + duration(); }
  virtual double duration() const { return duration_; }
  virtual double trimmedDuration() const;

  virtual void setSpanFrames(int startFrame, int durationFrames);
  virtual int startFrame() const { return startFrame_; }
  virtual int endFrame() const { return startFrame() + durationFrames(); }
  virtual int durationFrames() const { return durationFrames_; }
  virtual int trimmedDurationFrames() const;

  virtual void setTime(double time, bool force = false);
  virtual double time() const { return time_; }
  // Moves the time on by `delta` wall-clock seconds times the speed
  // (backwards when reversed).
  virtual void advance(double delta);
  virtual void setSpeed(double speed) { speed_ = speed; }
  virtual double speed() const { return speed_; }

  virtual void setFrame(int frame, bool force = false);
  virtual int frame() const { return frame_; }
  virtual void stepFrame();
  // A frame rate of 0 becomes 1. With `keepFrames` the frame numbers stay
  // and the times follow; else the times stay and the frames follow.
  virtual void setFps(double fps, bool keepFrames);
  virtual double fps() const { return fps_; }

  virtual void setTrimStart(double trim);
  virtual double trimStart() const { return trimStart_; }
  virtual void setTrimEnd(double trim);
  virtual double trimEnd() const { return trimEnd_; }
  virtual void setTrimStartFrames(int frames);
  virtual int trimStartFrames() const;
  virtual void setTrimEndFrames(int frames);
  virtual int trimEndFrames() const;

  virtual void setLooping(bool on) { looping_ = on; }
  virtual bool isLooping() const { return looping_; }
  // Unclamped: the time is not held inside the trimmed span.
  virtual void setUnclamped(bool on) { unclamped_ = on; }
  virtual bool isUnclamped() const { return unclamped_; }
  virtual void setReversed(bool on) { reversed_ = on; }
  virtual bool isReversed() const { return reversed_; }
  // A disabled animation keeps its time silently, and a disabled group
  // passes no time on.
  virtual void setEnabled(bool on) { enabled_ = on; }
  virtual bool isEnabled() const { return enabled_; }
  virtual bool isFinished() const;

  virtual void propagateTime(bool force);
  virtual void emitSpanChanged();
  virtual void emitOffsetsChanged();

  // Kept by the owning group from its order of children.
  Animation* previousSibling = nullptr;
  Animation* nextSibling = nullptr;

 Q_SIGNALS:
  void timeChanged(double time);
  void spanChanged(double start, double end);
  void offsetsChanged(double trimStart, double trimEnd);

 protected:
  // The frame numbers from the times.
  void updateFrames();

 private:
  double start_ = 0;
  double duration_ = 0;
  double time_ = 0;
  int startFrame_ = 0;
  int durationFrames_ = 0;
  int frame_ = 0;
  double fps_ = 24.0;
  double speed_ = 1.0;
  double trimStart_ = 0;
  double trimEnd_ = 0;
  bool looping_ = false;
  bool unclamped_ = false;
  bool reversed_ = false;
  bool enabled_ = true;
};

Q_DECLARE_METATYPE(Animation*)
