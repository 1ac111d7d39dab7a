// The hardware encoder session of a video capture.
#include "kldx/device/capture/nvenc_video_encoder.h"

#include <chrono>
#include <optional>
#include <thread>

#include "kldx/device/capture/video_muxer.h"
#include "kldx/render_log.h"
#include "win32/handle.h"

namespace {

// The pause between two looks at the counters. Multiplied by `pollLimit`, it bounds the waits in
// encodeFrame() and finish().
constexpr auto kEncoderPoll = std::chrono::milliseconds(10);
// (major << 4) | minor of the interface this encoder is written against.
constexpr uint32_t kRequiredEncoderVersion = (NVENCAPI_MAJOR_VERSION << 4) | NVENCAPI_MINOR_VERSION;

[[noreturn]] void raiseD3D(HRESULT hr, int line) { throw TirselNVENCException(hr, line, "D3D Error"); }

}  // namespace

// Copies share one mapping through `share_`, so a texture submitted into several slots stays
// mapped until the last holder lets go.
MappedInput::MappedInput(NvencVideoEncoder& encoder, NV_ENC_INPUT_PTR resource)
    : share_(std::make_shared<Share>(encoder, resource)) {}

// Reached with the resource still mapped when the last holder is overwritten or destroyed without
// release(). The failure is logged, because an exception leaving a destructor would end the
// process.
MappedInput::Share::~Share() {
  if (unmapped) return;
  try {
    encoder.unmapInput(resource);
  } catch (const TirselNVENCException& e) {
    kldx::logError("NVENC exception: %s (c=%d, l=%d)", e.text.c_str(), e.code, e.line);
  }
}

// Moving the share out first makes a second call do nothing. The last holder unmaps here, where a
// failure can still be raised, and sets the flag beforehand so that the destructor does not unmap
// again. If two threads release together and both see a count of 2, neither unmaps here and the
// destructor of Share does it.
void MappedInput::release() {
  if (!share_) return;
  const std::shared_ptr<Share> share = std::move(share_);
  if (share.use_count() == 1) {
    share->unmapped = true;
    share->encoder.unmapInput(share->resource);
  }
}

NvencVideoEncoder::NvencVideoEncoder() : api(std::make_unique<NV_ENCODE_API_FUNCTION_LIST>()) {
  // Only the system's own copy of the driver module is loaded.
  library = LoadLibraryExA(kNvencModule, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  *api = NV_ENCODE_API_FUNCTION_LIST{};
  // The driver reads the version to learn the layout of the table, so it is set before the table
  // is filled.
  api->version = NV_ENCODE_API_FUNCTION_LIST_VER;
  // A missing module or entry point is not raised here. The table then keeps nothing but its
  // version, and startEncoding() reports the failure to the user.
  if (!library) return;
  const auto createInstance =
      reinterpret_cast<PNVENCODEAPICREATEINSTANCE>(GetProcAddress(library, "NvEncodeAPICreateInstance"));
  const auto maxVersion =
      reinterpret_cast<PNVENCODEAPIGETMAXSUPPORTEDVERSION>(GetProcAddress(library, "NvEncodeAPIGetMaxSupportedVersion"));
  if (!createInstance || !maxVersion) return;
  try {
    uint32_t version = 0;
    if (const NVENCSTATUS s = maxVersion(&version); s != NV_ENC_SUCCESS)
      throw TirselNVENCException(s, __LINE__, "NvEncodeAPIGetMaxSupportedVersion");
    // Packed versions compare in release order: 12.0 is 12 * 16 = 192 and 12.1 is 193, so a driver
    // reporting 192 is refused by code that needs 193.
    if (version < kRequiredEncoderVersion)
      throw TirselNVENCException(NV_ENC_ERR_INVALID_VERSION, __LINE__,
                                 "Current Driver Version does not support this NvEncodeAPI version, please upgrade "
                                 "driver to 522.25 or newer");
    if (const NVENCSTATUS s = createInstance(api.get()); s != NV_ENC_SUCCESS)
      throw TirselNVENCException(s, __LINE__, "NvEncodeAPICreateInstance");
  } catch (...) {
    // The destructor does not run for a constructor that raises.
    FreeLibrary(library);
    throw;
  }
}

// The session is torn down before the module is freed, because the functions that do it live in
// that module.
NvencVideoEncoder::~NvencVideoEncoder() {
  try {
    teardown();
  } catch (const TirselNVENCException& e) {
    kldx::logError("NVENC exception: %s (c=%d, l=%d)", e.text.c_str(), e.code, e.line);
  }
  if (library) FreeLibrary(library);
}

void NvencVideoEncoder::raise(int code, int line, const char* text) const {
  std::string message = text ? text : "";
  // The driver's own text is available only while a session is open. It is copied into the
  // exception, which may outlive the session.
  if (message.empty() && session && api->nvEncGetLastErrorString) message = api->nvEncGetLastErrorString(session);
  throw TirselNVENCException(code, line, message);
}

void NvencVideoEncoder::unmapInput(NV_ENC_INPUT_PTR resource) {
  if (const NVENCSTATUS s = api->nvEncUnmapInputResource(session, resource); s != NV_ENC_SUCCESS)
    raise(s, __LINE__, "nvEncUnmapInputResource");
}

bool NvencVideoEncoder::initialize(LUID adapterLuid, const HANDLE* sharedHandles, int textureCount, int,
                                   int frameRateNum, int frameRateDen, bool useAV1) {
  // Ends any earlier session and empties the lists that are appended to below. This also clears
  // what an attempt that stopped halfway left behind.
  finish();
  if (!sharedHandles || textureCount <= 0) return false;
  // The device survives teardown(), so a later capture with the same encoder object reuses it.
  if (!d3d11Device) {
    ComPtr<IDXGIFactory4> factory;
    if (const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(factory.put())); FAILED(hr)) raiseD3D(hr, __LINE__);
    ComPtr<IDXGIAdapter3> adapter;
    if (const HRESULT hr = factory->EnumAdapterByLuid(adapterLuid, IID_PPV_ARGS(adapter.put())); FAILED(hr))
      raiseD3D(hr, __LINE__);
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
    ComPtr<ID3D11Device> device;
    // With an explicit adapter Direct3D accepts only the unknown driver type.
    if (const HRESULT hr = D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                                             D3D11_SDK_VERSION, device.put(), nullptr, nullptr);
        FAILED(hr))
      raiseD3D(hr, __LINE__);
    if (const HRESULT hr = device->QueryInterface(IID_PPV_ARGS(d3d11Device.put())); FAILED(hr)) raiseD3D(hr, __LINE__);
  }
  for (int i = 0; i < textureCount; ++i) {
    ComPtr<ID3D11Texture2D> texture;
    // The opened texture holds its own reference to the shared memory, so the caller may close the
    // handles after a successful start.
    if (const HRESULT hr = d3d11Device->OpenSharedResource1(sharedHandles[i], IID_PPV_ARGS(texture.put()));
        FAILED(hr))
      raiseD3D(hr, __LINE__);
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    inputTextures.push_back(texture);
    // The first texture sets the session's size. One of another size could not be encoded in the
    // same session, so it fails the start.
    if (i == 0) {
      width = desc.Width;
      height = desc.Height;
    } else if (desc.Width != width || desc.Height != height) {
      return false;
    }
  }

  NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS open{};
  open.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
  open.deviceType = NV_ENC_DEVICE_TYPE_DIRECTX;
  open.device = d3d11Device.get();
  open.apiVersion = NVENCAPI_VERSION;
  if (const NVENCSTATUS s = api->nvEncOpenEncodeSessionEx(&open, &session); s != NV_ENC_SUCCESS)
    raise(s, __LINE__, "nvEncOpenEncodeSessionEx");

  const GUID codec = useAV1 ? NV_ENC_CODEC_AV1_GUID : NV_ENC_CODEC_H264_GUID;
  NV_ENC_PRESET_CONFIG preset{};
  preset.version = NV_ENC_PRESET_CONFIG_VER;
  preset.presetCfg.version = NV_ENC_CONFIG_VER;
  if (const NVENCSTATUS s = api->nvEncGetEncodePresetConfigEx(session, codec, NV_ENC_PRESET_P5_GUID,
                                                              NV_ENC_TUNING_INFO_HIGH_QUALITY, &preset);
      s != NV_ENC_SUCCESS) {
    // A refused AV1 codec is an ordinary result, which lets startEncoding() try H.264. The session
    // left open here is closed by finish() at the start of that second attempt.
    if (useAV1) return false;
    raise(s, __LINE__, "nvEncGetEncodePresetConfigEx");
  }
  NV_ENC_CONFIG config = preset.presetCfg;
  // An interval of 1 means no B-frames: outputs leave in the order of the inputs, which the slot
  // ring and the packet writing rely on.
  config.frameIntervalP = 1;
  // Bit rates follow the picture size and not the frame rate. 1920 x 1080 gives an average of
  // 16,588,800 bits a second and a peak three times as high.
  config.rcParams.averageBitRate = width * height * 8;
  config.rcParams.maxBitRate = width * height * 24;
  // Whole milliseconds, rounded down: 1000 * 1000 / 60000 gives 16 and 1000 * 1000 / 30000 gives
  // 33. The numerator must not be 0.
  frameDuration = static_cast<int64_t>(frameRateDen) * 1000 / frameRateNum;

  NV_ENC_INITIALIZE_PARAMS init{};
  init.version = NV_ENC_INITIALIZE_PARAMS_VER;
  init.encodeGUID = codec;
  init.presetGUID = NV_ENC_PRESET_P5_GUID;
  init.encodeWidth = width;
  init.encodeHeight = height;
  init.frameRateNum = static_cast<uint32_t>(frameRateNum);
  init.frameRateDen = static_cast<uint32_t>(frameRateDen);
  // In asynchronous mode the driver signals an event for each finished picture, which is what
  // processOutput() waits on.
  init.enableEncodeAsync = 1;
  // The driver picks the picture types, so encodeFrame() does not choose key frames itself.
  init.enablePTD = 1;
  init.encodeConfig = &config;
  init.tuningInfo = NV_ENC_TUNING_INFO_HIGH_QUALITY;
  if (const NVENCSTATUS s = api->nvEncInitializeEncoder(session, &init); s != NV_ENC_SUCCESS)
    raise(s, __LINE__, "nvEncInitializeEncoder");

  for (const ComPtr<ID3D11Texture2D>& texture : inputTextures) {
    NV_ENC_REGISTER_RESOURCE r{};
    r.version = NV_ENC_REGISTER_RESOURCE_VER;
    r.resourceType = NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX;
    r.width = width;
    r.height = height;
    r.resourceToRegister = texture.get();
    r.bufferFormat = NV_ENC_BUFFER_FORMAT_ARGB;
    if (const NVENCSTATUS s = api->nvEncRegisterResource(session, &r); s != NV_ENC_SUCCESS)
      raise(s, __LINE__, "nvEncRegisterResource");
    registeredInputs.push_back(r.registeredResource);
  }
  // Each slot consists of a bitstream buffer, a completion event and an entry in `mappedInputs`,
  // all found under the same index.
  for (int i = 0; i < bufferCount; ++i) {
    NV_ENC_CREATE_BITSTREAM_BUFFER b{};
    b.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
    if (const NVENCSTATUS s = api->nvEncCreateBitstreamBuffer(session, &b); s != NV_ENC_SUCCESS)
      raise(s, __LINE__, "nvEncCreateBitstreamBuffer");
    bitstreams.push_back(b.bitstreamBuffer);
    // An auto-reset event: the wait that sees it also clears it, so the slot can be used again on
    // the next round.
    completionEvents.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    NV_ENC_EVENT_PARAMS e{};
    e.version = NV_ENC_EVENT_PARAMS_VER;
    e.completionEvent = completionEvents.back();
    if (const NVENCSTATUS s = api->nvEncRegisterAsyncEvent(session, &e); s != NV_ENC_SUCCESS)
      raise(s, __LINE__, "nvEncRegisterAsyncEvent");
  }
  mappedInputs.assign(static_cast<size_t>(bufferCount), MappedInput{});
  // A manual-reset event: once set it stays set, so a thread that is not waiting yet still finds
  // it at its next wait.
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  receivedCount = 0;
  sentCount = 0;
  return true;
}

// Maps the texture once and submits it `repeatCount` times, each time into the next slot of the
// ring. The outputs are collected by processOutput() on the encoding thread, and `slotOut` ends as
// the last slot used.
bool NvencVideoEncoder::encodeFrame(int inputIndex, int& slotOut, int repeatCount) {
  if (!d3d11Device || bitstreams.empty()) return false;
  // Set by the encoding thread or by an earlier stall. Nobody may be freeing slots any more, so
  // waiting would be useless.
  if (failed) raise(NV_ENC_ERR_GENERIC, __LINE__, "Error getting encoded result");
  NV_ENC_MAP_INPUT_RESOURCE map{};
  map.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
  map.registeredResource = registeredInputs.at(static_cast<size_t>(inputIndex));
  if (const NVENCSTATUS s = api->nvEncMapInputResource(session, &map); s != NV_ENC_SUCCESS)
    raise(s, __LINE__, "nvEncMapInputResource");
  // This local holder keeps the texture mapped between repeats, even if the encoding thread has
  // already finished with the earlier ones.
  MappedInput input(*this, map.mappedResource);
  for (int r = 0; r < repeatCount; ++r) {
    // Every slot busy: wait for the encoding thread. Submitting into a busy
    // slot would overwrite an output not yet written, so a stalled encoder
    // fails the capture instead.
    for (int polls = 0; sentCount >= receivedCount + bufferCount; ++polls) {
      if (polls == pollLimit) {
        failed = true;
        input.release();
        raise(NV_ENC_ERR_GENERIC, __LINE__, "Error getting encoded result");
      }
      std::this_thread::sleep_for(kEncoderPoll);
    }
    // With four slots and five pictures sent, the next one goes into slot 5 % 4 = 1.
    // runEncodingThread() walks the slots in the same order from 0.
    const int slot = sentCount % bufferCount;
    slotOut = slot;
    // Stored before the submission: the encoding thread may wake as soon as the picture is done,
    // and it takes an empty entry for the end of the stream.
    mappedInputs[static_cast<size_t>(slot)] = input;
    NV_ENC_PIC_PARAMS picture{};
    picture.version = NV_ENC_PIC_PARAMS_VER;
    picture.inputWidth = width;
    picture.inputHeight = height;
    picture.inputPitch = width;
    picture.frameIdx = static_cast<uint32_t>(sentCount.load());
    // Time stamps count pictures, not time, so a repeated image gets a number of its own.
    picture.inputTimeStamp = static_cast<uint64_t>(sentCount.load());
    picture.inputDuration = static_cast<uint64_t>(frameDuration);
    picture.inputBuffer = input.resource();
    picture.bufferFmt = map.mappedBufferFmt;
    picture.outputBitstream = bitstreams[static_cast<size_t>(slot)];
    picture.completionEvent = completionEvents[static_cast<size_t>(slot)];
    picture.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    if (const NVENCSTATUS s = api->nvEncEncodePicture(session, &picture); s != NV_ENC_SUCCESS)
      raise(s, __LINE__, "nvEncEncodePicture");
    // Counted only after the driver has accepted the picture, so a failed submission is not waited
    // for as an outstanding output.
    ++sentCount;
  }
  // Gives up only the local hold. The slots still waiting for output keep the texture mapped.
  input.release();
  return true;
}

bool NvencVideoEncoder::processOutput(int slot, VideoMuxer& muxer) {
  // Held during the wait as well, so teardown() cannot close the events or destroy the session
  // while they are in use here.
  std::lock_guard lock(outputMutex);
  const size_t s = static_cast<size_t>(slot);
  // The session may have been torn down between two steps.
  if (!session || s >= completionEvents.size()) return false;
  for (;;) {
    // When both are signalled the wait reports the lower index, so a finished output is written
    // before a stop is obeyed.
    const HANDLE handles[] = {completionEvents.at(s), stopEvent};
    const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, outputWaitMilliseconds);
    if (woken == WAIT_OBJECT_0) {
      // The end-of-stream picture of finish() signals an event without putting an input into the
      // slot. That ends the encoding thread.
      if (mappedInputs[s].empty()) return false;
      NV_ENC_LOCK_BITSTREAM locked{};
      locked.version = NV_ENC_LOCK_BITSTREAM_VER;
      locked.outputBitstream = bitstreams[s];
      if (const NVENCSTATUS st = api->nvEncLockBitstream(session, &locked); st != NV_ENC_SUCCESS)
        raise(st, __LINE__, "nvEncLockBitstream");
      const bool key = locked.pictureType == NV_ENC_PIC_TYPE_I || locked.pictureType == NV_ENC_PIC_TYPE_IDR;
      // A failed write is only logged. The slot is still freed below, so the capture goes on
      // without that packet.
      if (!muxer.writeVideoPacket(static_cast<const uint8_t*>(locked.bitstreamBufferPtr), locked.bitstreamSizeInBytes,
                                  key))
        kldx::logError("Error writing video frame %d", receivedCount.load());
      // The buffer's memory is valid only while locked, so the packet is written before this call.
      if (const NVENCSTATUS st = api->nvEncUnlockBitstream(session, bitstreams[s]); st != NV_ENC_SUCCESS)
        raise(st, __LINE__, "nvEncUnlockBitstream");
      // The input is released before the count rises, because encodeFrame() may refill the slot as
      // soon as it sees the new count.
      mappedInputs[s].release();
      ++receivedCount;
      return true;
    }
    // Past this point only a timeout remains. The stop event and a failed wait both end the
    // thread.
    if (woken != WAIT_TIMEOUT) return false;
    // A timeout with pictures outstanding means the encoder has stalled. With none outstanding the
    // renderer has simply sent nothing, and the wait starts again.
    if (receivedCount < sentCount) {
      failed = true;
      return false;
    }
  }
}

// Sends the end of the stream, gives the encoding thread a bounded time to write what is
// outstanding, then releases the session. Without a session only the release runs, so it may be
// called at any time. Driver failures are raised, not returned.
bool NvencVideoEncoder::finish() {
  if (session && !completionEvents.empty()) {
    NV_ENC_PIC_PARAMS end{};
    end.version = NV_ENC_PIC_PARAMS_VER;
    end.encodePicFlags = NV_ENC_PIC_FLAG_EOS;
    // The event of the slot after the last picture, where the encoding thread arrives once it has
    // written everything: with four slots and six pictures sent, slot 2.
    end.completionEvent = completionEvents[static_cast<size_t>(sentCount % bufferCount)];
    if (const NVENCSTATUS s = api->nvEncEncodePicture(session, &end); s != NV_ENC_SUCCESS)
      raise(s, __LINE__, "nvEncEncodePicture");
    for (int polls = 0; polls < pollLimit && receivedCount < sentCount; ++polls) std::this_thread::sleep_for(kEncoderPoll);
  }
  teardown();
  // Cleared only after the teardown, so that the next session does not start out as failed.
  failed = false;
  return true;
}

// Releases in the reverse order of use: inputs are unmapped before their textures are
// unregistered, and the session goes after everything that belongs to it. A second call finds
// empty lists and null handles and does nothing.
void NvencVideoEncoder::teardown() {
  // Set before the lock is taken: processOutput() holds that lock while it waits, and this wakes
  // it.
  if (stopEvent) SetEvent(stopEvent);
  std::lock_guard lock(outputMutex);
  // Everything is released even when one step fails, so the session never
  // outlives the encoder; the first failure is raised afterwards.
  std::optional<TirselNVENCException> failure;
  const auto check = [&](NVENCSTATUS s, int line, const char* text) {
    if (s != NV_ENC_SUCCESS && !failure) failure.emplace(s, line, text);
  };
  for (MappedInput& m : mappedInputs) {
    try {
      m.release();
    } catch (const TirselNVENCException& e) {
      if (!failure) failure = e;
    }
  }
  mappedInputs.clear();
  for (NV_ENC_REGISTERED_PTR r : registeredInputs)
    check(api->nvEncUnregisterResource(session, r), __LINE__, "nvEncUnregisterResource");
  registeredInputs.clear();
  for (NV_ENC_OUTPUT_PTR b : bitstreams)
    check(api->nvEncDestroyBitstreamBuffer(session, b), __LINE__, "nvEncDestroyBitstreamBuffer");
  bitstreams.clear();
  for (HANDLE event : completionEvents) {
    NV_ENC_EVENT_PARAMS e{};
    e.version = NV_ENC_EVENT_PARAMS_VER;
    e.completionEvent = event;
    check(api->nvEncUnregisterAsyncEvent(session, &e), __LINE__, "nvEncUnregisterAsyncEvent");
    CloseHandle(event);
  }
  completionEvents.clear();
  if (stopEvent) CloseHandle(std::exchange(stopEvent, nullptr));
  // The member is null before the driver call returns, so even a failed destroy is not repeated,
  // and processOutput() sees that the session has ended.
  if (session) check(api->nvEncDestroyEncoder(std::exchange(session, nullptr)), __LINE__, "nvEncDestroyEncoder");
  inputTextures.clear();
  if (failure) throw *failure;
}

// Fetches the codec's stream header, which the container needs before its first packet. It
// requires an initialized session. The driver reports the length through `size`, and the buffer is
// cut down to it.
std::vector<uint8_t> NvencVideoEncoder::sequenceHeader() {
  std::vector<uint8_t> header(4096);
  uint32_t size = 0;
  NV_ENC_SEQUENCE_PARAM_PAYLOAD payload{};
  payload.version = NV_ENC_SEQUENCE_PARAM_PAYLOAD_VER;
  payload.inBufferSize = static_cast<uint32_t>(header.size());
  payload.spsppsBuffer = header.data();
  payload.outSPSPPSPayloadSize = &size;
  if (const NVENCSTATUS s = api->nvEncGetSequenceParams(session, &payload); s != NV_ENC_SUCCESS)
    raise(s, __LINE__, "nvEncGetSequenceParams");
  if (size > header.size()) raise(NV_ENC_ERR_NOT_ENOUGH_BUFFER, __LINE__, "nvEncGetSequenceParams");
  header.resize(size);
  return header;
}

// Body of the encoding thread: collects the outputs slot by slot until processOutput() returns
// false. An encoder exception is caught here, since one leaving a thread would end the process.
void runEncodingThread(NvencVideoEncoder& encoder, VideoMuxer& muxer, int bufferCount) {
  try {
    for (int slot = 0; encoder.processOutput(slot, muxer); slot = (slot + 1) % bufferCount) {
    }
  } catch (const TirselNVENCException& e) {
    kldx::logError("[Encoding thread] Error: %s", e.text.c_str());
    // The next submission fails at once instead of waiting for free slots.
    encoder.failed = true;
  }
}
