/*
 * Runs the renderer's maker on a separate thread while the calling thread keeps handling Qt
 * events. The result, or an exception that run() does not catch, comes back through a future.
 */
#include "app/editing/creation/creation_thread.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <exception>
#include <future>
#include <utility>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/app_renderer.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/render_log.h"

MyThread::MyThread(Maker make, AppRenderer& presenter, bool console)
    : make_(std::move(make)), presenter_(presenter), console_(console) {
  // Without any device the pointer stays null.
  if (presenter_.devices.count() > 0) device_ = presenter_.devices[0];
}

std::unique_ptr<ViewportRendering> MyThread::makeRenderer() {
  std::packaged_task<std::unique_ptr<ViewportRendering>()> task([this] { return run(); });
  std::future<std::unique_ptr<ViewportRendering>> made = task.get_future();
  kldx::TirselHub::setPluginEnvironment();
  thread_ = std::jthread(std::move(task));
  constexpr std::chrono::milliseconds kSlice(16);
  while (made.wait_for(kSlice) != std::future_status::ready) QCoreApplication::processEvents(QEventLoop::AllEvents);
  // The future is ready as soon as run() has delivered its result, which can be shortly before the
  // thread ends; the join waits for that end.
  thread_.join();
  return made.get();
}

std::unique_ptr<ViewportRendering> MyThread::run() {
  // Written before the hub makes its first Direct3D object; only read from
  // then on.
  if (console_) kldx::suppressErrorBoxes = true;
  try {
    return make_(presenter_);
  } catch (const std::exception& error) {
    kldx::logError("The renderer could not be started: %s", error.what());
    return nullptr;
  }
}
