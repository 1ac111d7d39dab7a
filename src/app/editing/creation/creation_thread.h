#pragma once
// The creation thread: the renderer (the render hub and its core, which load
// the plug-ins and build every device's queues, pipelines and managers) is
// made on a thread of its own while the GUI thread goes on handling its
// events, so the window keeps painting and queued signals are delivered.
//
// The whole maker runs on that thread, the viewport renderer's own set-up
// with it. It must stay free of Qt objects: one made there would belong to
// a thread that ends once the renderer is made, and its events would never
// be delivered.

#include <memory>
#include <thread>

#include "app/tirsel_app.h"
#include "app/render/viewport/viewport_rendering.h"
#include "gpu/com.h"
#include "gpu/d3d12.h"

class AppRenderer;

class MyThread {
 public:
  using Maker = TirselApp::RendererMaker;

  // Holds a reference to the presentation renderer's first device, which it
  // shares with the hub, until destroyed. In console mode the thread
  // suppresses Direct3D's error boxes before it makes anything.
  MyThread(Maker make, AppRenderer& presenter, bool console);
  // Joins the thread, then releases the device.
  ~MyThread() = default;
  MyThread(const MyThread&) = delete;
  MyThread& operator=(const MyThread&) = delete;

  // Sets the environment the hub reads on this (the GUI) thread, whose
  // toolkit reads the environment while the thread runs. Then starts the
  // thread, which inherits the GUI thread's priority (and hands it on to
  // the hub's own workers), and waits for it in 16 ms slices,
  // handling every pending event between them. The renderer made, or null
  // when making it threw a standard exception (the reason logged); any
  // other exception is thrown again here.
  std::unique_ptr<ViewportRendering> makeRenderer();

 private:
  std::unique_ptr<ViewportRendering> run();

  const Maker make_;
  AppRenderer& presenter_;
  const bool console_;
  ComPtr<ID3D12Device> device_;
  // Declared last: joined before the device goes.
  std::jthread thread_;
};
