/*
 * Builds an AppRenderer over simulated adapters, registry and vendor libraries, then checks what
 * it presents and logs. The frame tests get a renderer from the fixture's make(), pass a core, an
 * overlay or neither to renderFrame, and read the result back as pixels of the presented image.
 * The start-up tests set the Windows version, adapters or vendor kits before make(), because the
 * checks run during construction, and then read errorMessage or the captured log.
 */
#include "kldx/device/app_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "device_test_support.h"
#include "gpu/presentation.h"
#include "presentation_fakes.h"

namespace {

using device_test::adapter;
using device_test::kGiB;

// Both values that decide the scheduling state, DxgKrnlVersion and HwSchMode, are written under
// this key.
constexpr const char* kGraphicsDrivers = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";

using device_test::SquareOverlay;

class PresentationRenderer : public device_test::RendererTest {};

// Channels are in R, G, B, A order and compared as whole pixels, alpha included.
constexpr std::array<BYTE, 4> kRed{255, 0, 0, 255};
constexpr std::array<BYTE, 4> kGreen{0, 255, 0, 255};
constexpr std::array<BYTE, 4> kWhite{255, 255, 255, 255};

TEST_F(PresentationRenderer, AFakeCoreClearingRedPresentsRed) {
  AppRenderer& r = make();
  ASSERT_STREQ(r.errorMessage.ptr() ? r.errorMessage.ptr() : "", "");
  EXPECT_TRUE(r.swapChainChanged);
  EXPECT_TRUE(logged("Windows version is 10.0.19045."));
  EXPECT_TRUE(logged("Using device #0 [1 node ]."));
  device_test::ClearingCore red(r, {1, 0, 0, 1});
  EXPECT_EQ(r.renderFrame(nullptr, &red, 41), 42);
  // The flag is true after construction and the first frame clears it, so it marks a change only
  // until a frame has been rendered.
  EXPECT_FALSE(r.swapChainChanged);
  const gpu::PresentedImage image = presented();
  ASSERT_EQ(image.width, 64u);
  ASSERT_EQ(image.height, 48u);
  EXPECT_EQ(image.frame, 1u);
  // In a 64 by 48 image (0, 0) and (63, 47) are opposite corners, so a clear that covers only part
  // of the buffer fails.
  EXPECT_EQ(pixel(image, 0, 0), kRed);
  EXPECT_EQ(pixel(image, 63, 47), kRed);
  device_test::savePresentedFrame(image, "red_frame.png");
  EXPECT_STREQ(r.getNvidiaDriverVersion().ptr(), "552.22");
  EXPECT_EQ(r.getAmdDriverVersion().length(), 0);
}

TEST_F(PresentationRenderer, WithoutACoreTheLastImageIsCopiedOnlyToTheOtherBuffer) {
  AppRenderer& r = make();
  device_test::ClearingCore red(r, {1, 0, 0, 1});
  device_test::ClearingCore green(r, {0, 1, 0, 1});
  // The buffer numbers in this test hold only if the swap chain starts at buffer 0, hence the
  // assertion before any frame.
  ASSERT_EQ(r.swapChain->GetCurrentBackBufferIndex(), 0u);
  r.renderFrame(nullptr, &red, 0);    // buffer 0 red
  r.renderFrame(nullptr, &green, 0);  // buffer 1 green, the last rendered
  // Recording starts after the two core frames, so the copies counted below belong only to the two
  // frames without a core.
  gpu::testing::recordJournal(r.devices[0].get(), true);
  gpu::testing::clearJournal(r.devices[0].get());
  // Buffer 0 still holds red: it only shows green if the last image was copied.
  EXPECT_EQ(r.renderFrame(nullptr, nullptr, 0), 0);
  EXPECT_EQ(pixel(presented(), 5, 5), kGreen);
  // A frame without a core leaves this index alone: buffer 0 was just shown, yet 1 is still the
  // last rendered buffer. That is why the next frame, on buffer 1, has nothing to copy.
  EXPECT_EQ(r.lastBackBufferIndex, 1u);
  // Buffer 1 is the last rendered one itself: nothing is copied.
  r.renderFrame(nullptr, nullptr, 0);
  EXPECT_EQ(pixel(presented(), 5, 5), kGreen);
  int copies = 0;
  // Searching backwards from position 0 can match only at the start of an entry, so this counts
  // commands that begin with CopyResource.
  for (const std::string& command : gpu::testing::journal(r.devices[0].get()))
    copies += command.rfind("CopyResource", 0) == 0;
  EXPECT_EQ(copies, 1);
  gpu::testing::recordJournal(r.devices[0].get(), false);
}

TEST_F(PresentationRenderer, ResizeAndHdrChangeThePresentedImage) {
  AppRenderer& r = make();
  device_test::ClearingCore red(r, {1, 0, 0, 1});
  r.renderFrame(nullptr, &red, 0);
  // Setting the size alone does nothing to the swap chain; updateSwapChain applies it and raises
  // swapChainChanged again.
  r.width = 32;
  r.height = 20;
  r.updateSwapChain();
  EXPECT_TRUE(r.swapChainChanged);
  EXPECT_EQ(r.rtvCount, 2u);
  r.renderFrame(nullptr, &red, 0);
  gpu::PresentedImage image = presented();
  EXPECT_EQ(image.width, 32u);
  EXPECT_EQ(image.height, 20u);
  EXPECT_EQ(image.format, DXGI_FORMAT_R8G8B8A8_UNORM);

  r.swapChainFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
  r.colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709;
  r.updateSwapChain();
  // The float format holds linear values: 0.5 encodes to 1.055 * 0.5^(1/2.4) - 0.055 = 0.735, and
  // 0.735 * 255 is about 187.5, hence 188 with a tolerance of one.
  device_test::ClearingCore grey(r, {0.5f, 0.5f, 0.5f, 1});
  r.renderFrame(nullptr, &grey, 0);
  image = presented();
  EXPECT_EQ(image.format, DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(image.colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709);
  // Linear 0.5 read back sRGB-encoded.
  EXPECT_NEAR(pixel(image, 0, 0)[0], 188, 1);
  // The swap effect and buffer count must survive both the resize and the format change.
  DXGI_SWAP_CHAIN_DESC1 desc{};
  r.swapChain->GetDesc1(&desc);
  EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_DISCARD);
  EXPECT_EQ(desc.BufferCount, 2u);
}

TEST_F(PresentationRenderer, TheOverlayLandsOnTheCoresImage) {
  AppRenderer& r = make();
  device_test::ClearingCore red(r, {1, 0, 0, 1});
  SquareOverlay overlay(r);
  r.renderFrame(&overlay, &red, 0);
  // This frame has no core, so the red at (4, 4) can only come from the first frame's image. The
  // overlay still runs, which makes its count 2.
  r.renderFrame(&overlay, nullptr, 0);
  EXPECT_EQ(overlay.frames, 2);
  const gpu::PresentedImage image = presented();
  EXPECT_EQ(pixel(image, 1, 1), kWhite);
  EXPECT_EQ(pixel(image, 4, 4), kRed);
  device_test::savePresentedFrame(image, "overlay_frame.png");
}

TEST_F(PresentationRenderer, AnOldWindowsBuildEndsConstruction) {
  // Build 18362 is one below the minimum of 18363, so this is the highest build that must be
  // refused.
  writeWindowsVersion(10, 0, "18362");
  const AppRenderer& r = make();
  EXPECT_STREQ(r.errorMessage.ptr(),
               "Windows version is 10.0.18362.\nMinimum required Windows 10 "
               "version is build 18363 (update 1909)!");
  // The version check comes before device enumeration, so neither a device nor a swap chain exists
  // afterwards.
  EXPECT_EQ(r.devices.count(), 0);
  EXPECT_FALSE(r.swapChain);
}

TEST_F(PresentationRenderer, HardwareSchedulingIsLoggedFromTheRegistry) {
  struct Case {
    const char* build;
    int mode;  // -1: value absent
    const char* state;
  };
  // An explicit 1 or 2 beats the build: 1 gives off on 22631, 2 gives ON on 19045. With the value
  // absent the build decides, ON for 22000 and off for 19045, and a 0 on 22631 also gives ON.
  for (const Case c : {Case{"22000", -1, "ON"}, Case{"19045", -1, "off"}, Case{"22631", 1, "off"},
                       Case{"19045", 2, "ON"}, Case{"22631", 0, "ON"}}) {
    SCOPED_TRACE(std::string(c.build) + " " + std::to_string(c.mode));
    // Without this a HwSchMode from an earlier case would still be there for a case that needs it
    // absent.
    std::filesystem::remove(registryStore);
    writeWindowsVersion(10, 0, c.build);
    Win32::Registry reg = registry();
    ASSERT_TRUE(reg.writeString(Win32::RegistryHive::LocalMachine, kGraphicsDrivers, "DxgKrnlVersion", "7"));
    if (c.mode >= 0) {
      ASSERT_EQ(reg.setValue(Win32::RegistryHive::LocalMachine, kGraphicsDrivers, "HwSchMode",
                             dword(static_cast<uint32_t>(c.mode)), false),
                0);
    }
    log.take();
    make();
    EXPECT_TRUE(logged(std::string("Hardware accelerated scheduling: ") + c.state));
    renderer.reset();
  }
  // This time DxgKrnlVersion is not written, so the read fails; construction only logs that, at
  // LogDev level.
  std::filesystem::remove(registryStore);
  writeWindowsVersion(10, 0, "22631");
  log.take();
  make();
  const auto lines = log.take();
  const auto found = std::find_if(lines.begin(), lines.end(), [](const kldx_test::LogLine& l) {
    return l.text == "Failed to read graphics driver registry options\n";
  });
  ASSERT_NE(found, lines.end());
  EXPECT_EQ(found->level, kldx::LogDev);
}

TEST_F(PresentationRenderer, NoUsableDeviceNamesTccDevices) {
  struct Case {
    int tcc;
    const char* message;
  };
  const Case cases[] = {
      {0, "No suitable GPU device found! A DXR-compatible device is required."},
      {1,
       "No suitable GPU device found! A DXR-compatible device is "
       "required.\nA device in TCC mode was detected. "
       "Switch it to WDDM to be able to use it."},
      {2,
       "No suitable GPU device found! A DXR-compatible device is "
       "required.\nDevices in TCC mode were detected. "
       "Switch them to WDDM to be able to use them."},
  };
  // The only adapter is too small to be used, so each case reaches the error text; the TCC devices
  // exist only in the NVAPI kit.
  gpu::testing::setAdapters({adapter(L"NVIDIA GeForce GT 1030", 0x10DE, 2 * kGiB)});
  for (const Case& c : cases) {
    vendor::Kits kits;
    kits.nvapi.present = true;
    // Counting from 1 gives each device its own LUID. With c.tcc at 0 the list stays empty and the
    // plain message is expected.
    for (int i = 0; i < c.tcc; ++i) kits.nvapi.gpus.push_back({"NVIDIA A100", LUID{UINT(i + 1), 0}, 108, true});
    vendor::setKits(kits);
    EXPECT_STREQ(make().errorMessage.ptr(), c.message) << c.tcc;
    renderer.reset();
  }
}

TEST_F(PresentationRenderer, ATooOldNvidiaDriverEndsConstruction) {
  vendor::Kits kits;
  kits.nvapi.present = true;
  // The last two digits are the minor part: 43580 reads as 435.80, just under the required 436.
  kits.nvapi.driverVersion = 43580;
  vendor::setKits(kits);
  const AppRenderer& r = make();
  EXPECT_STREQ(r.errorMessage.ptr(), "NVIDIA driver 435.80 is too old. Minimum required version is 436.");
  EXPECT_EQ(r.commandWrapper, nullptr);
  EXPECT_FALSE(r.swapChain);
}

}  // namespace
