#pragma once
// The viewport's immediate-mode overlay: draws the overlay library's frame
// into the presented back buffer and feeds it the viewport's mouse and
// keyboard. Building the widgets (between ImGui::NewFrame and render) is the
// overlay content's owner's job.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gpu/d3d12.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/frame_rendering.h"

class AppRenderer;
struct ImDrawData;

// Mouse input of the viewport: kind 0 move (x, y), 1/2 left press/release,
// 3/4 middle press/release, 5/6 right press/release, 7 wheel (delta).
struct OverlayMouseEvent {
  enum Kind : int { Move, LeftPress, LeftRelease, MiddlePress, MiddleRelease, RightPress, RightRelease, Wheel };
  Kind kind = Move;
  float x = 0;
  float y = 0;
  int delta = 0;
};

// Keyboard input as the viewport's toolkit reports it: its key code, event
// type (6 press, 7 release), modifier bits and the typed text (UTF-16).
struct OverlayKeyEvent {
  static constexpr int kKeyPress = 6;
  static constexpr int kKeyRelease = 7;
  static constexpr uint32_t kShiftModifier = 1u << 25;
  static constexpr uint32_t kControlModifier = 1u << 26;
  static constexpr uint32_t kAltModifier = 1u << 27;
  int key = 0;
  int type = kKeyPress;
  uint32_t modifiers = 0;
  std::u16string text;
};

// (Re)creates the overlay pipeline for a render-target format; the previous
// state is released first. Failures are reported and leave it empty.
void createPSO(ID3D12Device* device, ID3D12RootSignature* rootSignature, ComPtr<ID3D12PipelineState>& pipelineState,
               DXGI_FORMAT rtvFormat);

class TirselGUI final : public OverlayDrawing {
 public:
  // On the renderer's first device and queue, for its swap-chain format.
  explicit TirselGUI(AppRenderer& renderer);
  ~TirselGUI();
  TirselGUI(const TirselGUI&) = delete;
  TirselGUI& operator=(const TirselGUI&) = delete;

  void uploadFontTex(ID3D12Device* device, int width, int height, const unsigned char* pixels);
  void createVao(ID3D12Device* device, const ImDrawData& drawData);
  void bindAndFillVao(ID3D12GraphicsCommandList* commandList, const ImDrawData& drawData);
  void render(ID3D12Device* device, ID3D12Resource* backBuffer, D3D12_CPU_DESCRIPTOR_HANDLE rtv,
              float deltaTime) override;
  void setDisplaySize(float width, float height);
  // Whether render draws a frame now (not suspended, a display size): the
  // overlay's frame is begun only then, as each begun frame must be drawn.
  bool drawsFrames() const;
  // The overlay's pipeline again, for a new swap-chain format.
  void recreatePipeline(ID3D12Device* device, DXGI_FORMAT format);
  // True when the overlay wants the mouse, or the keyboard.
  bool handleMouseEvent(const OverlayMouseEvent& event);
  bool handleKeyEvent(const OverlayKeyEvent& event);

  // The key-down index of a toolkit key code: special keys (bit 24) fold to
  // 0x100 plus their low byte.
  static int foldKey(int key);

  struct FrameBuffers {
    ComPtr<ID3D12Resource> indexBuffer;
    ComPtr<ID3D12Resource> vertexBuffer;
    int indexCapacity = 10000;
    int vertexCapacity = 5000;
  };

  std::unique_ptr<kldx::CommandWrapper> commandWrapper;
  ComPtr<ID3D12RootSignature> rootSignature;
  ComPtr<ID3D12PipelineState> pipelineState;
  ComPtr<ID3D12DescriptorHeap> srvHeap;
  D3D12_CPU_DESCRIPTOR_HANDLE fontSrvCpu{};
  D3D12_GPU_DESCRIPTOR_HANDLE fontSrvGpu{};
  ComPtr<ID3D12Resource> fontTexture;
  std::array<FrameBuffers, 2> frameBuffers;
  int currentFrame = 0;
  std::array<uint8_t, 3> mouseDown{};  // left, right, middle
  std::array<uint8_t, 3> mouseReleasePending{};
  bool visible = true;
  bool renderSuspended = false;
};
