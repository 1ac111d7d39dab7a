// The overlay back-end: the overlay library's frame drawn with Direct3D 12.
#include "kldx/device/tirsel_gui.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "gpu/kernels.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/overlay_kernels.h"
#include "kldx/device/resource_descs.h"
#include "kldx/render_log.h"
#include "kutils/system/environment.h"
#include "kldx/d3d/gpu_resources.h"

namespace {

// Spare elements, not bytes, added whenever a buffer is made, so that small growth from frame to
// frame needs no new buffer.
constexpr int kVertexHeadroom = 5000;
constexpr int kIndexHeadroom = 10000;
// Position 8 bytes, texture coordinate 8 and colour 4; the offsets 0, 8 and 16 in createPSO rely
// on this layout.
constexpr UINT kVertexBytes = sizeof(ImDrawVert);
constexpr UINT kIndexBytes = sizeof(ImDrawIdx);
static_assert(kVertexBytes == 20 && kIndexBytes == 2, "the overlay draws 20-byte vertices with 16-bit indices");
// Bounds both the characters taken from one text event and the library's queue that they go into.
constexpr int kMaxPendingCharacters = 16;
// Folded like other special keys this would become 0x105, which has no entry in the key map, so it
// is replaced by the Enter key's index instead.
constexpr int kKeypadEnter = 0x1000005;
constexpr int kSpecialKeyBit = 1 << 24;
constexpr int kEnterKey = 0x104;
constexpr float kFontPixels = 14.0f;
// The overlay library needs a positive frame time; a frame shorter than the
// timer's millisecond counts as this.
constexpr float kMinimumDeltaTime = 1.0f / 10000.0f;

// An upload-heap buffer of `bytes`, or empty (reported with `where`).
ComPtr<ID3D12Resource> uploadBuffer(ID3D12Device* device, UINT64 bytes, const char* where, int line) {
  const D3D12_HEAP_PROPERTIES heap = kldx::heapProperties(D3D12_HEAP_TYPE_UPLOAD);
  const D3D12_RESOURCE_DESC desc = kldx::bufferDesc(bytes);
  ComPtr<ID3D12Resource> buffer;
  // Direct3D 12 requires buffers in an upload heap to be created in the generic-read state and to
  // stay in it.
  if (const HRESULT hr = device->CreateCommittedResource(
          &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(buffer.put()));
      FAILED(hr)) {
    // The caller's name and line are reported, since this helper serves several places.
    kldx::reportD3DError(hr, where, line);
  }
  return buffer;
}

// Fixes the contract between the kernels and render(): parameter 0 is the pair of scale constants,
// parameter 1 the table with the font texture. On failure the error is reported and rootSignature
// is not filled.
void createRootSig(ID3D12Device* device, ComPtr<ID3D12RootSignature>& rootSignature) {
  D3D12_DESCRIPTOR_RANGE range{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0};
  D3D12_ROOT_PARAMETER parameters[2]{};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  // Register 0, space 0, two 32-bit values: the x and y scale that render() sets.
  parameters[0].Constants = {0, 0, 2};
  parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_VERTEX;
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  // This points at the local range, which has to live until the signature has been serialised
  // below.
  parameters[1].DescriptorTable = {1, &range};
  parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  // A static sampler is part of the signature, so render() needs no sampler heap.
  D3D12_STATIC_SAMPLER_DESC sampler{};
  sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  sampler.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(0);
  sampler.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
  sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  D3D12_ROOT_SIGNATURE_DESC desc{};
  desc.NumParameters = 2;
  desc.pParameters = parameters;
  desc.NumStaticSamplers = 1;
  desc.pStaticSamplers = &sampler;
  // The input-assembler flag is required because the pipeline has an input layout. The vertex and
  // pixel stages stay open, since both read root parameters.
  desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
               D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS |
               D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS |
               D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS;
  ComPtr<ID3DBlob> blob;
  ComPtr<ID3DBlob> error;
  if (const HRESULT hr = D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.put(), error.put());
      FAILED(hr)) {
    kldx::reportD3DError(hr, "createRootSig", __LINE__);
    return;
  }
  if (const HRESULT hr = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                     IID_PPV_ARGS(rootSignature.put()));
      FAILED(hr)) {
    kldx::reportD3DError(hr, "createRootSig", __LINE__);
  }
}

// The code points of UTF-16 text, at most `limit` of them; a lone
// surrogate stands for itself.
std::u32string codePoints(const std::u16string& text, size_t limit) {
  // The limit counts code points, not UTF-16 units, so a surrogate pair uses up one place.
  std::u32string out;
  for (size_t i = 0; i < text.size() && out.size() < limit; ++i) {
    char32_t c = text[i];
    // The bound is tested before the next unit is read, so a high surrogate at the end of the text
    // stands alone. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the
    // increment skips the second unit.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Builds the overlay's pipeline for one render-target format. The old pipeline is released at
// once, so the GPU must have finished with it; after a failure pipelineState is left empty.
void createPSO(ID3D12Device* device, ID3D12RootSignature* rootSignature, ComPtr<ID3D12PipelineState>& pipelineState,
               DXGI_FORMAT rtvFormat) {
  pipelineState.reset();
  // The shader descriptions below point into these two strings, so they must stay alive until the
  // pipeline has been created.
  const std::string vertexToken = gpu::kernelToken(overlayVertexKernel());
  const std::string pixelToken = gpu::kernelToken(overlayPixelKernel());
  // The offsets follow the library's vertex. The UNORM format turns the four colour bytes into
  // values from 0 to 1 for the vertex kernel.
  const D3D12_INPUT_ELEMENT_DESC layout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
  };
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = rootSignature;
  // The size includes the terminating zero, which data() guarantees.
  desc.VS = {vertexToken.data(), vertexToken.size() + 1};
  desc.PS = {pixelToken.data(), pixelToken.size() + 1};
  D3D12_RENDER_TARGET_BLEND_DESC& blend = desc.BlendState.RenderTarget[0];
  blend.BlendEnable = TRUE;
  // Colour is blended by source alpha: src x a + target x (1 - a).
  blend.SrcBlend = D3D12_BLEND_SRC_ALPHA;
  blend.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
  blend.BlendOp = D3D12_BLEND_OP_ADD;
  // The target's former alpha is discarded and a x (1 - a) is written: 0.25 gives 0.1875, and an
  // opaque pixel gives 0.
  blend.SrcBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA;
  blend.DestBlendAlpha = D3D12_BLEND_ZERO;
  blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  blend.LogicOp = D3D12_LOGIC_OP_NOOP;
  blend.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  desc.SampleMask = UINT_MAX;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  // Triangles are drawn whichever way they wind, so the order of the overlay's indices does not
  // matter.
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  // Without a depth test later draws cover earlier ones, so the library's command order has to be
  // kept.
  desc.DepthStencilState.DepthEnable = FALSE;
  desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_ALWAYS;
  desc.DepthStencilState.StencilEnable = FALSE;
  desc.InputLayout = {layout, 3};
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  // This must match the format of the back buffer being drawn to, which is why a format change
  // goes through recreatePipeline.
  desc.RTVFormats[0] = rtvFormat;
  desc.SampleDesc = {1, 0};
  if (const HRESULT hr = device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(pipelineState.put())); FAILED(hr))
    kldx::reportD3DError(hr, "createPSO", __LINE__);
}

// Sets up the library first and the GPU objects after it. The order matters: the pipeline needs
// the root signature, and the font upload needs the command list and the descriptor heap.
TirselGUI::TirselGUI(AppRenderer& renderer) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos;
  // The codes are indices into the library's KeysDown, in the form foldKey returns: special keys
  // from 0x100 up, letters and space as their ASCII codes. A code changed here must change there
  // too.
  const std::pair<ImGuiKey_, int> keys[] = {
      {ImGuiKey_Tab, 0x101},      {ImGuiKey_LeftArrow, 0x112}, {ImGuiKey_RightArrow, 0x114},
      {ImGuiKey_UpArrow, 0x113},  {ImGuiKey_DownArrow, 0x115}, {ImGuiKey_PageUp, 0x116},
      {ImGuiKey_PageDown, 0x117}, {ImGuiKey_Home, 0x110},      {ImGuiKey_End, 0x111},
      {ImGuiKey_Insert, 0x106},   {ImGuiKey_Delete, 0x107},    {ImGuiKey_Backspace, 0x103},
      {ImGuiKey_Space, 0x20},     {ImGuiKey_Enter, 0x104},     {ImGuiKey_Escape, 0x100},
      {ImGuiKey_A, 0x41},         {ImGuiKey_C, 0x43},          {ImGuiKey_V, 0x56},
      {ImGuiKey_X, 0x58},         {ImGuiKey_Y, 0x59},          {ImGuiKey_Z, 0x5A},
  };
  for (const auto& [key, code] : keys) io.KeyMap[key] = code;
  // A null name stops the library from saving window positions to a file.
  io.IniFilename = nullptr;
  ImGuiStyle& style = ImGui::GetStyle();
  // In these colours w is the alpha and x, y, z are red, green and blue: the window background
  // becomes nearly opaque, and frames are darkened with their alpha kept.
  style.Colors[ImGuiCol_WindowBg].w = 0.9f;
  style.Colors[ImGuiCol_FrameBg].x *= 0.1f;
  style.Colors[ImGuiCol_FrameBg].y *= 0.1f;
  style.Colors[ImGuiCol_FrameBg].z *= 0.1f;
  style.ScrollbarSize *= 0.7f;

  ID3D12Device* device = renderer.devices[0].get();
  // Sharing the renderer's queue means the overlay's commands run after whatever the renderer
  // submitted earlier, so it draws on top of the finished image.
  commandWrapper = std::make_unique<kldx::CommandWrapper>(
      renderer.devices[0], 0, renderer.commandWrapper->commandQueue(), 2, D3D12_COMMAND_LIST_TYPE_DIRECT);
  commandWrapper->list()->SetName(L"TirselGUI Command List");
  createRootSig(device, rootSignature);
  createPSO(device, rootSignature.get(), pipelineState, renderer.swapChainFormat);

  // One descriptor is enough for the font texture; the heap is shader-visible because render()
  // binds it directly.
  const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1,
                                            D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  if (const HRESULT hr = device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(srvHeap.put())); FAILED(hr))
    kldx::reportD3DError(hr, "TirselGUI::TirselGUI", __LINE__);
  // The CPU handle is where uploadFontTex writes the view, the GPU handle is what render() binds.
  // Both name the same slot.
  fontSrvCpu = srvHeap->GetCPUDescriptorHandleForHeapStart();
  fontSrvGpu = srvHeap->GetGPUDescriptorHandleForHeapStart();

  // The Windows folder holds the overlay's font; without it (or on a machine
  // without that file) the overlay library's own font is used.
  const KUtils::CharString windir = KUtils::getEnv("WINDIR");
  if (windir.length() > 0) {
    // The overload with an error code is used below, so a file system error counts as a missing
    // file and throws nothing.
    const std::string fontFile = std::string(windir.ptr()) + "/Fonts/trebucbd.ttf";
    std::error_code error;
    if (std::filesystem::is_regular_file(fontFile, error)) io.Fonts->AddFontFromFileTTF(fontFile.c_str(), kFontPixels);
  }
  // Testing the font list covers an unset variable, a missing file and a font that did not load
  // alike.
  if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // This builds the atlas, so the fonts have to be added before it. The pixels belong to the
  // atlas, one byte each, matching the R8 texture.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  uploadFontTex(device, width, height, pixels);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(fontSrvGpu.ptr));
}

TirselGUI::~TirselGUI() {
  // Whatever is still recorded is submitted and waited for, because the members released after
  // this body may be in use by the GPU.
  commandWrapper->execute();
  commandWrapper->waitIdle();
  ImGui::DestroyContext();
}

// Copies the atlas to GPU memory through a temporary upload buffer and returns when the copy is
// done. If a resource cannot be made or mapped, it returns before the view is written.
void TirselGUI::uploadFontTex(ID3D12Device* device, int width, int height, const unsigned char* pixels) {
  const D3D12_RESOURCE_DESC desc =
      kldx::texture2DDesc(static_cast<UINT64>(width), static_cast<UINT>(height), DXGI_FORMAT_R8_UNORM);
  const D3D12_HEAP_PROPERTIES defaultHeap = kldx::heapProperties(D3D12_HEAP_TYPE_DEFAULT);
  fontTexture.reset();
  // Created as a copy destination because the copy below is its first use.
  if (const HRESULT hr =
          device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                          nullptr, IID_PPV_ARGS(fontTexture.put()));
      FAILED(hr)) {
    kldx::reportD3DError(hr, "TirselGUI::uploadFontTex", __LINE__);
    return;
  }
  // Rows in a buffer-to-texture copy must start at multiples of 256 bytes: a width of 300 gives
  // (300 + 255) & ~255 = 512, and 512 stays 512.
  const UINT pitch =
      (static_cast<UINT>(width) + D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1) & ~(D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1);
  const ComPtr<ID3D12Resource> staging = uploadBuffer(device, static_cast<UINT64>(pitch) * static_cast<UINT>(height),
                                                      "TirselGUI::uploadFontTex", __LINE__);
  if (!staging) return;
  void* mapped = nullptr;
  // An empty range tells the driver that the CPU will not read the buffer.
  const D3D12_RANGE nothingRead{0, 0};
  if (const HRESULT hr = staging->Map(0, &nothingRead, &mapped); FAILED(hr)) {
    kldx::reportD3DError(hr, "TirselGUI::uploadFontTex", __LINE__);
    return;
  }
  // Copied row by row because the atlas is tightly packed while the rows of the staging buffer lie
  // a pitch apart.
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<BYTE*>(mapped) + static_cast<size_t>(y) * pitch, pixels + static_cast<size_t>(y) * width,
                static_cast<size_t>(width));
  staging->Unmap(0, nullptr);

  D3D12_TEXTURE_COPY_LOCATION source{};
  source.pResource = staging.get();
  source.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  source.PlacedFootprint = {0, {DXGI_FORMAT_R8_UNORM, static_cast<UINT>(width), static_cast<UINT>(height), 1, pitch}};
  D3D12_TEXTURE_COPY_LOCATION destination{};
  destination.pResource = fontTexture.get();
  destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  destination.SubresourceIndex = 0;
  commandWrapper->list()->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
  commandWrapper->transition(fontTexture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  commandWrapper->execute();
  // The staging buffer is released on return, so the GPU has to be finished with it first.
  commandWrapper->waitIdle();

  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R8_UNORM;
  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  // With the default mapping a one-channel texture reads as (r, 0, 0, 1), so the glyph coverage
  // arrives in red.
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.Texture2D.MipLevels = desc.MipLevels;
  device->CreateShaderResourceView(fontTexture.get(), &view, fontSrvCpu);
}

// Makes sure the current frame's buffers can hold the draw data. The other frame's pair is left
// alone, as the GPU may still be reading it.
void TirselGUI::createVao(ID3D12Device* device, const ImDrawData& drawData) {
  FrameBuffers& frame = frameBuffers[currentFrame];
  // Buffers grow and never shrink: 1200 vertices allocate room for 6200, which lasts until a frame
  // needs 6201 and gets 11201.
  if (!frame.vertexBuffer || frame.vertexCapacity < drawData.TotalVtxCount) {
    frame.vertexBuffer.reset();
    frame.vertexCapacity = drawData.TotalVtxCount + kVertexHeadroom;
    // Widened before the multiplication, so the byte count is not computed in 32 bits.
    frame.vertexBuffer = uploadBuffer(device, static_cast<UINT64>(frame.vertexCapacity) * kVertexBytes,
                                      "TirselGUI::createVao", __LINE__);
  }
  if (!frame.indexBuffer || frame.indexCapacity < drawData.TotalIdxCount) {
    frame.indexBuffer.reset();
    frame.indexCapacity = drawData.TotalIdxCount + kIndexHeadroom;
    frame.indexBuffer =
        uploadBuffer(device, static_cast<UINT64>(frame.indexCapacity) * kIndexBytes, "TirselGUI::createVao", __LINE__);
  }
}

// Expects createVao to have run for the same frame and data. The views are recorded before the
// contents are written, which works because the GPU reads the buffers only after render() executes
// the list.
void TirselGUI::bindAndFillVao(ID3D12GraphicsCommandList* commandList, const ImDrawData& drawData) {
  FrameBuffers& frame = frameBuffers[currentFrame];
  const D3D12_VERTEX_BUFFER_VIEW vertexView{frame.vertexBuffer->GetGPUVirtualAddress(),
                                            static_cast<UINT>(frame.vertexCapacity) * kVertexBytes, kVertexBytes};
  commandList->IASetVertexBuffers(0, 1, &vertexView);
  const D3D12_INDEX_BUFFER_VIEW indexView{frame.indexBuffer->GetGPUVirtualAddress(),
                                          static_cast<UINT>(frame.indexCapacity) * kIndexBytes, DXGI_FORMAT_R16_UINT};
  commandList->IASetIndexBuffer(&indexView);
  commandList->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const D3D12_RANGE nothingRead{0, 0};
  void* vertices = nullptr;
  void* indices = nullptr;
  if (const HRESULT hr = frame.vertexBuffer->Map(0, &nothingRead, &vertices); FAILED(hr)) {
    kldx::reportD3DError(hr, "TirselGUI::bindAndFillVao", __LINE__);
    return;
  }
  if (const HRESULT hr = frame.indexBuffer->Map(0, &nothingRead, &indices); FAILED(hr)) {
    kldx::reportD3DError(hr, "TirselGUI::bindAndFillVao", __LINE__);
    // The vertex buffer is already mapped here, so it is unmapped before leaving.
    frame.vertexBuffer->Unmap(0, nullptr);
    return;
  }
  auto* vertexOut = static_cast<ImDrawVert*>(vertices);
  auto* indexOut = static_cast<ImDrawIdx*>(indices);
  // The lists are packed one after another without changing their indices, which still count from
  // 0 within each list; render() makes up for that with a base vertex.
  for (int n = 0; n < drawData.CmdListsCount; ++n) {
    const ImDrawList* list = drawData.CmdLists[n];
    vertexOut = std::copy(list->VtxBuffer.begin(), list->VtxBuffer.end(), vertexOut);
    indexOut = std::copy(list->IdxBuffer.begin(), list->IdxBuffer.end(), indexOut);
  }
  frame.vertexBuffer->Unmap(0, nullptr);
  frame.indexBuffer->Unmap(0, nullptr);
}

// Ends the library's frame and draws it over the back buffer, which enters and leaves in the
// common state that presenting needs. The library's NewFrame must have been called before, since
// Render() closes that frame.
void TirselGUI::render(ID3D12Device* device, ID3D12Resource* backBuffer, D3D12_CPU_DESCRIPTOR_HANDLE rtv,
                       float deltaTime) {
  // Leaving before anything is recorded keeps the back buffer's state untouched, and the scale
  // below never divides by zero.
  if (!drawsFrames()) return;
  ImGuiIO& io = ImGui::GetIO();
  commandWrapper->transition(backBuffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
  // The library reads these at its next NewFrame, so the state copied here counts for the
  // following frame.
  io.MouseDown[0] = mouseDown[0] != 0;
  io.MouseDown[1] = mouseDown[1] != 0;
  io.MouseDown[2] = mouseDown[2] != 0;
  io.MouseDown[3] = io.MouseDown[4] = false;
  ImGui::Render();
  // A press and release between two frames is seen as one frame of pressing.
  for (size_t b = 0; b < mouseDown.size(); ++b) {
    // Cleared only after the copy above: a press and release since the last frame is passed on as
    // pressed now and as released by the next render.
    if (mouseReleasePending[b]) mouseDown[b] = mouseReleasePending[b] = 0;
  }

  const ImDrawData& drawData = *ImGui::GetDrawData();
  ID3D12GraphicsCommandList* list = commandWrapper->list();
  createVao(device, drawData);
  bindAndFillVao(list, drawData);
  list->SetPipelineState(pipelineState.get());
  list->SetGraphicsRootSignature(rootSignature.get());
  // Scales pixels to clip space, which is 2 units across: at 800 x 600 the factors are 0.0025 and
  // about -0.0033. The y factor is negative because screen y grows downwards and clip-space y
  // upwards.
  const float scale[2] = {2.0f / io.DisplaySize.x, 2.0f / -io.DisplaySize.y};
  list->SetGraphicsRoot32BitConstants(0, 2, scale, 0);
  ID3D12DescriptorHeap* heaps[] = {srvHeap.get()};
  // The heap has to be set before the table, whose handle points into it.
  list->SetDescriptorHeaps(1, heaps);
  // Bound once for the whole frame, so every command samples the font atlas, whatever texture it
  // names.
  list->SetGraphicsRootDescriptorTable(1, fontSrvGpu);
  const D3D12_VIEWPORT viewport{0, 0, io.DisplaySize.x, io.DisplaySize.y, 0, 1};
  list->RSSetViewports(1, &viewport);
  list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  UINT indexOffset = 0;
  INT vertexOffset = 0;
  for (int n = 0; n < drawData.CmdListsCount; ++n) {
    const ImDrawList* drawList = drawData.CmdLists[n];
    for (const ImDrawCmd& command : drawList->CmdBuffer) {
      // The clip rectangle holds left, top, right and bottom in x, y, z and w; fractions of a
      // pixel are cut off.
      const D3D12_RECT scissor{static_cast<LONG>(command.ClipRect.x), static_cast<LONG>(command.ClipRect.y),
                               static_cast<LONG>(command.ClipRect.z), static_cast<LONG>(command.ClipRect.w)};
      list->RSSetScissorRects(1, &scissor);
      // If the first list has 100 vertices and 150 indices, the second list's first draw starts at
      // index 150 with base vertex 100.
      list->DrawIndexedInstanced(command.ElemCount, 1, indexOffset, vertexOffset, 0);
      // This offset runs on across the lists, while the vertex offset moves only when a list is
      // finished.
      indexOffset += command.ElemCount;
    }
    vertexOffset += drawList->VtxBuffer.Size;
  }
  commandWrapper->transition(backBuffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
  commandWrapper->execute();
  commandWrapper->advanceFrame();
  // Switches to the other pair of buffers, so the next frame does not overwrite what this one is
  // drawing from.
  currentFrame = 1 - currentFrame;
  // This takes effect in the library's next frame, as the current one is already closed.
  io.DeltaTime = std::max(deltaTime, kMinimumDeltaTime);
}

void TirselGUI::setDisplaySize(float width, float height) { ImGui::GetIO().DisplaySize = ImVec2(width, height); }

// Both dimensions must be positive, so a window without any area suspends drawing just as the flag
// does.
bool TirselGUI::drawsFrames() const {
  const ImGuiIO& io = ImGui::GetIO();
  return !renderSuspended && io.DisplaySize.x > 0 && io.DisplaySize.y > 0;
}

void TirselGUI::recreatePipeline(ID3D12Device* device, DXGI_FORMAT format) {
  // The pipeline may still be in use by a drawn frame.
  commandWrapper->execute();
  // createPSO releases the old pipeline straight away, which is why the GPU has to be idle here.
  // The root signature does not depend on the format and is kept.
  commandWrapper->waitIdle();
  createPSO(device, rootSignature.get(), pipelineState, format);
}

// Returns whether the overlay claims the event. A hidden overlay drops it without changing any
// state.
bool TirselGUI::handleMouseEvent(const OverlayMouseEvent& event) {
  if (!visible) return false;
  ImGuiIO& io = ImGui::GetIO();
  // Buttons in the order of mouseDown: left, right, middle.
  struct Button {
    OverlayMouseEvent::Kind press, release;
  };
  constexpr Button buttons[] = {{OverlayMouseEvent::LeftPress, OverlayMouseEvent::LeftRelease},
                                {OverlayMouseEvent::RightPress, OverlayMouseEvent::RightRelease},
                                {OverlayMouseEvent::MiddlePress, OverlayMouseEvent::MiddleRelease}};
  if (event.kind == OverlayMouseEvent::Move) io.MousePos = ImVec2(event.x, event.y);
  // Added up because several wheel events can arrive between two frames; the library resets the
  // sum itself.
  if (event.kind == OverlayMouseEvent::Wheel) io.MouseWheel += static_cast<float>(event.delta);
  for (size_t b = 0; b < std::size(buttons); ++b) {
    if (event.kind == buttons[b].press) mouseDown[b] = 1;
    // A release is only noted here. render() clears the button after passing on its state, so a
    // quick click is not lost.
    if (event.kind == buttons[b].release) mouseReleasePending[b] = 1;
  }
  // The library works this out at the start of a frame, so the answer reflects the last frame and
  // not this event.
  return io.WantCaptureMouse;
}

// Moves special keys down to just above 0xFF, where the key table has room: 0x1000012 becomes
// 0x112, the left arrow. Keys without the bit, such as 0x41, pass unchanged.
int TirselGUI::foldKey(int key) { return (key & kSpecialKeyBit) ? key - 0xFFFF00 : key; }

bool TirselGUI::handleKeyEvent(const OverlayKeyEvent& event) {
  if (!visible) return false;
  ImGuiIO& io = ImGui::GetIO();
  // An event with text is treated as typing only: key states and modifiers stay as they are.
  if (!event.text.empty()) {
    for (const char32_t c : codePoints(event.text, kMaxPendingCharacters)) {
      // The queue may still hold characters from earlier events; once it is full, the rest of the
      // text is dropped.
      if (io.InputQueueCharacters.Size >= kMaxPendingCharacters) break;
      io.AddInputCharacter(c);
    }
    // Text counts as handled even if the queue had no room for it.
    return true;
  }
  const int key = event.key == kKeypadEnter ? kEnterKey : foldKey(event.key);
  // Not every folded key fits the table: 0x1FFFFFF folds to 0x10000FF, and indexing with it would
  // write outside the array.
  const bool inTable = key >= 0 && key < static_cast<int>(IM_ARRAYSIZE(io.KeysDown));
  if (event.type == OverlayKeyEvent::kKeyPress) {
    io.AddInputCharacter(static_cast<unsigned int>(key));
    if (inTable) io.KeysDown[key] = true;
  } else if (event.type == OverlayKeyEvent::kKeyRelease && inTable) {
    io.KeysDown[key] = false;
  }
  // The modifiers are set from each key event without text and not toggled, so a missed release
  // corrects itself with the next one.
  io.KeyCtrl = (event.modifiers & OverlayKeyEvent::kControlModifier) != 0;
  io.KeyAlt = (event.modifiers & OverlayKeyEvent::kAltModifier) != 0;
  io.KeyShift = (event.modifiers & OverlayKeyEvent::kShiftModifier) != 0;
  io.KeySuper = false;
  return io.WantCaptureKeyboard;
}
