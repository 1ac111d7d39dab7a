// Video capture of the presentation renderer: the shared capture textures,
// the encoder session, the container and the sound, from start to end.
#include <array>
#include <string>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/resource_descs.h"
#include "kldx/render_log.h"

namespace {

// The Opus identification header: "OpusHead", version 1, two channels,
// the encoder's pre-skip (little-endian), 48 kHz input, no gain, channel
// mapping family 0.
std::array<uint8_t, 19> opusHead(uint16_t preSkip) {
  return {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, static_cast<uint8_t>(preSkip & 0xFF),
          static_cast<uint8_t>(preSkip >> 8), 0x80, 0xBB, 0, 0, 0, 0, 0};
}

}  // namespace

void AppRenderer::closeCaptureHandles() {
  for (HANDLE& h : captureSharedHandles) {
    if (h) CloseHandle(h);
    h = nullptr;
  }
}

bool AppRenderer::startEncoding(const char* fileName, uint32_t captureWidth, uint32_t captureHeight,
                                int frameRateNum, bool captureAudio, bool useAV1) {
  // A capture still running is finished first: its encoding thread and
  // file would otherwise be cut off mid-write.
  if (encodingThread) endEncoding();
  encoderError.clear();
  const auto makeEncoder = [this] {
    try {
      encoder = std::make_unique<NvencVideoEncoder>();
      return true;
    } catch (const TirselNVENCException& e) {
      onEncoderException(e);
      return false;
    }
  };
  if (!encoder && !makeEncoder()) return false;
  if (!encoder->hasFunctions()) {
    encoderError = "Failed to initailize NVENC.";
    if (deviceInfos.count() > 0 && deviceInfos[0].vendor != GpuVendorNvidia)
      encoderError.append(" Video encoding is only supported on NVIDIA GPUs.");
    kldx::logError("Error: NVENC failed to initialize");
    return false;
  }
  kldx::logDev("NVENC initialized successfully");

  captureAtEngineResolution = captureWidth != 0 && captureHeight != 0;
  if (!captureAtEngineResolution) {
    // A viewport-sized capture takes the back buffers' size; a refused swap
    // chain has none.
    if (!presentable()) {
      encoderError = "The viewport has no image to capture: the GPU refused its size.";
      kldx::logError("Error: %s", encoderError.ptr());
      return false;
    }
    const D3D12_RESOURCE_DESC backBuffer = backBuffers[0].resource->GetDesc();
    captureWidth = viewportCaptureSide(static_cast<uint32_t>(backBuffer.Width));
    captureHeight = viewportCaptureSide(backBuffer.Height);
  }

  const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                   D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
  // A render target the encoder may read while the renderer writes the
  // other one.
  const D3D12_RESOURCE_DESC desc =
      kldx::texture2DDesc(captureWidth, captureHeight, DXGI_FORMAT_R8G8B8A8_UNORM,
                          D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_SIMULTANEOUS_ACCESS);
  closeCaptureHandles();
  for (size_t i = 0; i < captureTextures.size(); ++i) {
    if (const HRESULT hr = devices[0]->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_SHARED, &desc,
                                                               D3D12_RESOURCE_STATE_COMMON, nullptr,
                                                               IID_PPV_ARGS(captureTextures[i].put()));
        FAILED(hr)) {
      kldx::reportD3DError(hr, "AppRenderer::startEncoding", __LINE__);
      continue;
    }
    const std::wstring name = L"Encoding Copy [" + std::to_wstring(i) + L"]";
    captureTextures[i]->SetName(name.c_str());
    // The handle never leaves the process: it carries no name another
    // process could open it by.
    if (const HRESULT hr = devices[0]->CreateSharedHandle(captureTextures[i].get(), nullptr, GENERIC_ALL, nullptr,
                                                          &captureSharedHandles[i]);
        FAILED(hr))
      kldx::reportD3DError(hr, "AppRenderer::startEncoding", __LINE__);
  }

  const auto startSession = [&](bool av1) {
    bool started = false;
    try {
      started = encoder->initialize(devices[0]->GetAdapterLuid(), captureSharedHandles.data(), 2, 0, frameRateNum,
                                    1000, av1);
    } catch (const TirselNVENCException& e) {
      onEncoderException(e);
    }
    if (started) closeCaptureHandles();
    return started;
  };
  bool av1 = useAV1;
  bool started = startSession(av1);
  if (!started && useAV1) {
    if (!encoder && !makeEncoder()) {
      closeCaptureHandles();
      return false;
    }
    kldx::logWarning("Failed to start AV1 codec, falling back to H264...");
    av1 = false;
    started = startSession(false);
  }
  if (!started) {
    closeCaptureHandles();
    if (encoderError.length() == 0) encoderError = "Encoding device initialization failed";
    return false;
  }

  // Without an Opus encoder no sound stream is declared: raw samples in it
  // would make the file unreadable.
  std::unique_ptr<AudioCapture> sound =
      captureAudio && audioCaptureAvailable(*audioDevice) ? AudioCapture::create(*audioDevice) : nullptr;
  muxer.reset();

  std::vector<uint8_t> videoHeader;
  try {
    if (encoder->hasBitstreams()) videoHeader = encoder->sequenceHeader();
  } catch (const TirselNVENCException& e) {
    onEncoderException(e);
    return false;
  }

  VideoMuxerSettings settings;
  settings.width = static_cast<int>(captureWidth);
  settings.height = static_cast<int>(captureHeight);
  // The codec that started: after the fallback that is H.264.
  settings.av1 = av1;
  settings.audio = sound != nullptr;
  settings.frameRateNum = frameRateNum;
  settings.frameRateDen = 1000;
  settings.audioSampleRate = 48000;
  settings.videoHeader = videoHeader.data();
  settings.videoHeaderSize = videoHeader.size();
  const std::array<uint8_t, 19> soundHeader = opusHead(sound ? sound->preSkip() : 0);
  settings.audioHeader = soundHeader.data();
  settings.audioHeaderSize = soundHeader.size();
  try {
    muxer = std::make_unique<VideoMuxer>(fileName, settings);
  } catch (const std::exception& e) {
    endEncoding();
    encoderError = e.what();
    return false;
  }

  if (sound) {
    kldx::logInfo("Starting audio capture");
    audioCapture = std::move(sound);
    audioCapture->start(*muxer);
  }
  encodingThread = std::make_unique<std::thread>(runEncodingThread, std::ref(*encoder), std::ref(*muxer),
                                                 encoder->bufferCount);
  return true;
}

void AppRenderer::stopSound() {
  if (!audioCapture) return;
  kldx::logInfo("Ending audio capture");
  audioCapture.reset();
}

void AppRenderer::stopCaptureWriters() {
  stopSound();
  if (encodingThread) {
    // Wakes a thread still waiting for an output.
    if (encoder && encoder->stopEvent) SetEvent(encoder->stopEvent);
    encodingThread->join();
    encodingThread.reset();
  }
  muxer.reset();
}

bool AppRenderer::endEncoding() {
  bool result = false;
  // The sound stops before the encoder is flushed and the file closed.
  stopSound();
  if (capturing()) {
    try {
      result = encoder->finish();
    } catch (const TirselNVENCException& e) {
      onEncoderException(e);
      result = false;
    }
  }
  stopCaptureWriters();
  for (ComPtr<ID3D12Resource>& t : captureTextures) t.reset();
  closeCaptureHandles();
  return result;
}

void AppRenderer::onEncoderException(const TirselNVENCException& e) {
  encoderError = e.text.c_str();
  encoderError.append((" code " + std::to_string(e.code)).c_str());
  kldx::logError("NVENC exception: %s (c=%d, l=%d)", e.text.empty() ? "<empty>" : e.text.c_str(), e.code, e.line);
  // The encoding thread and the sound still use the encoder and the file:
  // they end before the encoder goes.
  stopCaptureWriters();
  encoder.reset();
}
