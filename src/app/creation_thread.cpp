/*
 * Runs the renderer's maker on a worker thread while the calling thread goes on handling its
 * events. makeRenderer starts the thread, waits in 16 ms slices and picks up the result; run's
 * members are read only after the wait has succeeded, so they need no lock.
 */
#include "app/creation_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <utility>

#include "kldx/d3d_report.h"
#include "kldx/device/app_renderer.h"
#include "kldx/render_log.h"

MyThread::MyThread(Maker make, AppRenderer& presenter, bool console)
    : make_(std::move(make)), presenter_(presenter), console_(console) {
  if (presenter_.devices.count() > 0) device_ = presenter_.devices[0];
}

// A QThread must not be destroyed while it runs.
MyThread::~MyThread() { wait(); }

std::unique_ptr<ViewportRendering> MyThread::makeRenderer() {
  start(QThread::InheritPriority);
  constexpr qint64 kSliceMs = 16;
  while (!wait(QDeadlineTimer(kSliceMs))) QCoreApplication::processEvents(QEventLoop::AllEvents);
  // A std::exception was only logged by run, so the caller gets null for it; anything else is
  // thrown again here, on the calling thread.
  if (failure_) std::rethrow_exception(failure_);
  return std::move(renderer_);
}

void MyThread::run() {
  // Written before the hub makes its first Direct3D object; only read from
  // then on.
  if (console_) kldx::suppressErrorBoxes = true;
  try {
    renderer_ = make_(presenter_);
  } catch (const std::exception& error) {
    kldx::logError("The renderer could not be started: %s", error.what());
  } catch (...) {
    failure_ = std::current_exception();
  }
}
