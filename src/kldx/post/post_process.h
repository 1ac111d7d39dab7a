#pragma once
// The post-processing chain: one per render core, on the first device. It
// chooses the denoiser that runs and the render resolution, owns the
// textures between its passes and the passes themselves, and turns each
// frame's outputs into the finished image: the composed colour ("Post
// Process", then TAA or a copy), the final tone-mapping pass into
// "texFinalResult" and its presentation, timed with two GPU time stamps.
//
// It serves the render core through the core's post-processing role.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/d3d/compute_shader_pass.h"
#include "kldx/d3d/d3d12_texture.h"
#include "kldx/device/render_pass.h"
#include "kldx/hub/core_services.h"
#include "kldx/hub/frames/render_outputs.h"
#include "kldx/post/auto_exposure.h"
#include "kldx/post/denoiser_choice.h"
#include "kldx/post/denoiser_intel.h"
#include "kldx/post/denoiser_optix.h"
#include "kldx/post/dlss_ray_reconstruction.h"
#include "kldx/post/final_pass_constants.h"
#include "kldx/options/post_process_settings.h"
#include "kldx/post/svgf.h"
#include "kutils/system/precise_timer.h"
#include "vendor/nis.h"

namespace kldx {

class ColorLUT;
class CommandWrapper;
class D3D12GraphicsWrapper;

class PostProcess final : public PostProcessing {
 public:
  using Texture = D3D12Texture;

  struct OutputSettings {
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    bool offline = false;
    bool denoiserOff = false;
    bool antiFlicker = false;
    int32_t type = DenoiserType::kOptix;
  };

  // What the render core's frame record tells `execute`.
  struct FrameSettings {
    // -1 for type 5, the AI first sample for type 6, else 0.
    int32_t dlssSampleLimit = 0;
    // The render elements shown instead of the beauty image; 0 for beauty.
    uint32_t renderElementFlags = 0;
  };

  // Presentation switches of `presentResult`.
  struct PresentSwitches {
    bool blendOverlay = false;
    bool displayActivePixels = false;
    bool rasterBorder = false;
    float noiseThreshold = 0.0f;
    std::array<float, 3> gridColor{};
    float gridLineWidth = 0.0f;
    uint32_t highlightTransparentPixels = 0;
    // Laid over the image; in the render-target state (null: none).
    ID3D12Resource* gizmoImage = nullptr;
  };

  // The first render-target slot of the chain's own textures; 0 holds
  // "texFinalResult", 1 and 2 the presentation targets.
  static constexpr int32_t kFirstTextureSlot = 4;
  static constexpr int32_t kFinalResultSlot = 0;
  static constexpr int32_t kPresentSlot = 1;
  static constexpr int32_t kMotionBlurTile = 24;

  // `available`, when given, stands for the back-ends: for what they report
  // and for their sizing and denoising, which the chain then leaves out.
  explicit PostProcess(bool temporalOptixWanted, std::optional<DenoiserAvailability> available = {});
  ~PostProcess() override;
  PostProcess(const PostProcess&) = delete;
  PostProcess& operator=(const PostProcess&) = delete;

  // Throws HrException when the time-stamp resources cannot be made.
  void init(CommandWrapper& commands, D3D12GraphicsWrapper& graphics, int32_t& renderWidth, int32_t& renderHeight,
            int32_t& nextRenderTargetSlot) override;
  bool resize(const OutputSettings& settings, int32_t& nextRenderTargetSlot, int32_t& renderWidth,
              int32_t& renderHeight);
  void setHDROutput(bool hdr) override;
  // Keeps "texFinalUpscaled" and the upscaler's configuration in step with
  // the viewport, which it stores.
  void updateUpscaler(int32_t viewportWidth, int32_t viewportHeight) override;
  void computeMemoryUsage(const OutputSettings& settings, uint64_t& denoiserBytes, uint64_t& postProcessBytes) const;

  // Frame flow.
  void bindInputBuffers(std::span<ID3D12Resource* const> outputs, ID3D12Resource* auxiliaryFour,
                        ID3D12Resource* auxiliaryOne, ID3D12Resource* overlay);
  void setOptions(const PostProcessSettings& settings) override;
  void execute(uint32_t sampleCount, bool firstSample, const FrameSettings& frame, int32_t resetValue,
               float frameRate);
  void presentResult(const PresentSwitches& switches, ID3D12Resource* target, ID3D12Resource* secondTarget);
  int64_t finishFrame(int32_t sampleIndex);
  void unbindInputBuffers();
  void clearHistoryBuffers();

  // Switches the temporal OptiX denoiser between the legacy and the new
  // models; false without one.
  bool switchOptixDenoiserMode(bool legacy) override;

  // The exposure in stops auto exposure keeps, 0 while it is off; waits
  // for the GPU.
  float readAutoExposureValue() override;
  void setDalmoPinImage(ID3D12Resource* atlas, uint32_t width, uint32_t height,
                        const std::array<int32_t, 3>& icons) override;
  bool hasDalmoPinImage() const override { return static_cast<bool>(pinAtlas_.resource); }
  void setDalmoPins(std::span<const PointsOfInterestList::Projected> pins) override;

  // The camera's exposure and look-up-table state the final pass uses.
  void setFinalPassCamera(const FinalPassCamera& camera) { camera_ = camera; }
  // Uploads the table's entries for the final pass and sets its state in
  // the camera record (applied at `amount`); a table without entries
  // switches it off.
  void setLookUpTable(const ColorLUT& lut, float amount);
  // The role's form: the entries only; each run's frame constants carry
  // the table's state.
  void setLookUpTable(const ColorLUT& lut) override;

  // The core's post-processing role.
  int32_t currentMode() const override { return type_; }
  void setAutoExposureBuffer(ID3D12Resource* buffer) override;
  uint64_t denoiserSharedMemory() const override;
  bool available(DenoiserBackEnd backEnd) const override;
  bool createResources(const kldx::OutputSettings& settings, int32_t& renderWidth, int32_t& renderHeight,
                       int32_t& descriptorSlot) override;
  std::array<uint64_t, 2> memoryEstimate(const kldx::OutputSettings& settings) const override;
  ID3D12Resource* finalImage() override { return finalResult_.resource.get(); }
  // The colour the last finished frame's final pass read: the frame flips
  // the parity when it ends, so this frame's own colour would be the other
  // TAA output, never written on a first sample.
  ID3D12Resource* hdrImage() override {
    const Texture* colour = colourAt(finishedParity_);
    return colour ? colour->resource.get() : nullptr;
  }
  ID3D12Resource* fireflyFactors(int32_t width, int32_t height) override {
    const bool ran = lastFirefly_[0] > 0 && fireflyFactors_.width == width && fireflyFactors_.height == height;
    return ran ? fireflyFactors_.resource.get() : nullptr;
  }
  void setInputs(std::span<ID3D12Resource* const> outputs) override;
  void resetHistory() override { clearHistoryBuffers(); }
  void run(const PostProcessRun& run) override;
  void finalPass(ID3D12Resource* target, ID3D12Resource* second, const PostProcessParams& params) override;
  void releaseInputs() override { unbindInputBuffers(); }
  uint64_t lastRunTimeUs() const override { return lastTimeUs_; }
  ID3D12Resource* denoiserOutput(bool invertSlot) override;

  // What tests and the render core read.
  const PostProcessSettings& settings() const { return settings_; }
  int32_t parity() const { return parity_; }
  int32_t outputWidth() const { return outputWidth_; }
  int32_t outputHeight() const { return outputHeight_; }
  bool temporalOptixWanted() const { return temporalOptixWanted_; }
  // The chain's texture of that debug name, or null.
  const Texture* texture(const char* name) const;
  const Texture* optixOutput(int32_t index) const;
  size_t bloomLevels() const { return bloomUpscale_.size(); }
  const Texture& bloomDownscale(size_t level) const { return bloomDownscale_[level]; }
  const Texture& bloomUpscale(size_t level) const { return bloomUpscale_[level]; }
  // The image the final pass reads this frame: TAA output p for the
  // interactive types, else "texPostTemp"; that of parity `p`.
  const Texture* currentColour() const { return colourAt(parity_); }
  const Texture* colourAt(int32_t p) const;
  // Whether the last frame ran motion blur, with its `usingAI` and
  // `checkerOn` constants.
  struct MotionBlurRun {
    bool ran = false;
    uint32_t usingAI = 0;
    uint32_t checkerOn = 0;
  };
  MotionBlurRun lastMotionBlur() const { return lastMotionBlur_; }
  // Whether the last `execPostProcessPass` recorded TAA, a copy, or neither.
  enum class Composition { None, Taa, Copy };
  Composition lastComposition() const { return lastComposition_; }
  // The firefly filter's groups and unweighted switch of the last frame;
  // no groups when it did not run.
  std::array<uint32_t, 3> lastFirefly() const { return lastFirefly_; }
  // "DLSS Post"'s thread groups of the last frame; 0 x 0 when the DLSS
  // step did not run.
  std::array<uint32_t, 2> lastDlssGroups() const { return lastDlssGroups_; }
  // The upscaler's thread groups in the last present; 0 x 0 when it did
  // not run.
  std::array<uint32_t, 2> lastNisGroups() const { return lastNisGroups_; }
  const vendor::nis::Config& nisConfig() const { return nisConfig_; }
  // Bloom draws of the last frame, down and up.
  int32_t lastBloomDraws() const { return lastBloomDraws_; }
  const AutoExposureRing& autoExposureRing() const { return ring_; }
  // Whether the last frame ran the interactive denoisers.
  bool lastRanSvgf() const { return lastRanSvgf_; }

 private:
  Texture makeTarget(int32_t width, int32_t height, int32_t channels, int32_t componentBytes, const char* name,
                     bool unorderedAccess = false);
  void releaseTextures();
  void createPasses();
  void createFinalPasses(bool force);
  void initFireflyFilterPass();
  void execFireflyFilterPass(bool useDlss);
  // Fills the firefly filter's own weighting guides from the frame's
  // normal and depth, for a scene that binds none; false without them.
  bool fillFireflyGuides(uint32_t width, uint32_t height);
  // "DLSS Pre" and "DLSS Post" for the current sizes; then the frame's
  // DLSS step: the outputs into the feature's textures, its evaluation and
  // the copy of its result into OptiX output p.
  void initDlssPass();
  void execDlssPass(int32_t resetValue);
  void initAutoExposurePass();
  void execPostProcessPass(int32_t parity, float frameRate);
  void initTaaPass();
  void initMotionBlurPasses();
  // Blurs `colour` into the first bloom upscale texture; false when there
  // is none.
  bool execMotionBlurPass(float frameRate, Texture& colour);
  // Whether this frame's image is the interactive denoiser's.
  bool interactiveFrame() const;
  void execAutoExposurePass(float frameRate);
  void initNisUpscalePass();
  void configureUpscaler();
  void initBloomPasses();
  void execBloomPass();
  void execFinalPass(int32_t parity);
  // `encoderOrder`: red and blue trade places, as the video encoder reads them.
  void execResultPresentPass(const PresentSwitches& switches, Texture& target, bool encoderOrder = false);
  Texture* boundInput(OutputType kind) { return &bound_[static_cast<size_t>(kind)]; }
  // The AI denoiser the type uses: Open Image Denoise or the static OptiX one.
  CudaDenoiser& denoiserInUse() {
    return isIntelType(type_) ? static_cast<CudaDenoiser&>(intel_) : static_cast<CudaDenoiser&>(staticOptix_);
  }
  Texture& optixOutputFor(int32_t parity) {
    return parity == 1 && !optixSecondAliasesFirst_ ? optixOutputs_[1] : optixOutputs_[0];
  }
  // Step 8 of a frame: the AI denoisers into OptiX output p.
  void runAiDenoiser(int32_t parity);
  // The interactive denoisers of frame parity p over the bound outputs.
  void runSvgf(int32_t parity, uint32_t frameIndex);
  // Whether frames at this sample index go to the interactive denoisers.
  bool interactiveAt(int32_t sampleIndex) const;
  // The last frame's normals, depths and surface ids become the
  // interactive denoisers' previous images.
  void copySvgfHistory();
  RenderPass fullScreenPass(const RenderPassDesc& desc, const std::string& pixelShader);
  // Creates `pass` from `desc` with these counts and name unless it exists.
  void ensurePass(std::optional<RenderPass>& pass, RenderPassDesc& desc, uint32_t srvCount,
                  uint32_t rootConstantCount, const char* name, const std::string& pixelShader);
  // Draws the full-screen triangle; unbound inputs read as zero.
  void recordFullScreen(RenderPass& pass);
  void writeNullViews(const RenderPass& pass);

  RenderPassMesh mesh_;
  CommandWrapper* commands_ = nullptr;
  D3D12GraphicsWrapper* graphics_ = nullptr;
  ComPtr<ID3D12Device> device_;
  std::optional<DenoiserAvailability> availabilityOverride_;
  DenoiserAvailability available_;
  DenoiserOptix staticOptix_;
  DenoiserOptix temporalOptix_;
  DenoiserIntel intel_;
  DlssRayReconstruction dlss_;
  Svgf rgbDenoiser_{"rgbDenoiser", 0};
  Svgf checkerDenoiser_{"checkerDenoiser", 1};
  bool temporalOptixWanted_;

  PostProcessSettings settings_;
  FinalPassCamera camera_;
  GpuTable lutEntries_;
  FinalPassPins pins_;
  // The session's pin icons and the pins' screen positions, which the
  // final pass draws over the image.
  Texture pinAtlas_;
  GpuTable pinPositions_;

  ComPtr<ID3D12Resource> timestampReadback_;
  ComPtr<ID3D12QueryHeap> queryHeap_;
  uint64_t timestampFrequency_ = 0;

  // Firefly filter, with a small heap of its own.
  ComPtr<ID3D12RootSignature> fireflySignature_;
  ComPtr<ID3D12DescriptorHeap> fireflyHeap_;
  ComputeShaderPass fireflyPass_;
  ComputeShaderPass fireflyLargePass_;
  ComPtr<ID3D12RootSignature> fireflyGuidesSignature_;
  ComPtr<ID3D12PipelineState> fireflyGuidesPipeline_;
  Texture fireflyNormals_;
  Texture fireflyDepths_;
  // The factor each pixel's colour took in the last frame's filter.
  Texture fireflyFactors_;

  // DLSS pre and post passes, with a small heap of their own.
  std::optional<RenderPass> dlssPrePass_;
  ComPtr<ID3D12RootSignature> dlssPostSignature_;
  ComPtr<ID3D12DescriptorHeap> dlssPostHeap_;
  ComputeShaderPass dlssPostPass_;

  // Auto exposure.
  ComPtr<ID3D12RootSignature> autoExposureSignature_;
  ComPtr<ID3D12PipelineState> autoExposurePipeline_;
  AutoExposureRing ring_;
  KUtils::PreciseTimer stopwatch_;

  // Passes.
  std::optional<RenderPass> postProcessPass_;
  std::optional<RenderPass> taaPass_;
  std::optional<RenderPass> motionBlurTileMaxPass_;
  std::optional<RenderPass> motionBlurNeighborMaxPass_;
  std::optional<RenderPass> motionBlurMainPass_;
  std::optional<RenderPass> nisPass_;
  Texture nisCoefScaler_;
  Texture nisCoefUsm_;
  Texture finalUpscaled_;
  vendor::nis::Config nisConfig_{};
  float nisSharpness_ = 0.25f;
  int32_t viewportWidth_ = 0;
  int32_t viewportHeight_ = 0;
  std::optional<RenderPass> bloomDownscalePass_;
  std::optional<RenderPass> bloomUpscalePass_;
  std::optional<RenderPass> finalPass_;
  std::optional<RenderPass> resultPresentPass_;

  // Bound inputs: the core's outputs, the scene's auxiliary buffers and the
  // auto-exposure result.
  std::array<Texture, kOutputTypeCount> bound_;
  Texture auxiliaryFour_;
  Texture auxiliaryOne_;
  Texture autoExposureResult_;

  // The chain's own textures.
  std::array<Texture, 2> optixOutputs_;
  bool optixSecondAliasesFirst_ = true;
  Texture optixTemporalRef_;
  std::array<Texture, 2> motionBlurTemp_;
  Texture postTemp_;
  std::array<Texture, 2> taaOutputs_;
  std::array<Texture, 7> dlssTextures_;
  Texture dlssOutput_;
  Texture autoExposureTemp_;
  std::vector<Texture> bloomDownscale_;
  std::vector<Texture> bloomUpscale_;
  Texture finalResult_;

  // Frame state.
  int32_t type_ = DenoiserType::kOptix;
  int32_t renderWidth_ = 0;
  int32_t renderHeight_ = 0;
  int32_t outputWidth_ = 0;
  int32_t outputHeight_ = 0;
  int32_t parity_ = 0;
  // The parity of the last frame that finished.
  int32_t finishedParity_ = 0;
  uint32_t sampleCount_ = 0;
  bool firstSample_ = false;
  bool offline_ = false;
  int32_t warmUp_ = 2;
  bool temporalReferenceValid_ = false;
  Composition lastComposition_ = Composition::None;
  int32_t lastBloomDraws_ = 0;
  MotionBlurRun lastMotionBlur_;
  std::array<uint32_t, 2> lastNisGroups_{};
  std::array<uint32_t, 2> lastDlssGroups_{};
  std::array<uint32_t, 3> lastFirefly_{};
  bool lastRanSvgf_ = false;
  uint64_t lastTimeUs_ = 0;

 public:
  // Set by the material browser's thumbnail rendering: frames record only
  // their first time stamp.
  bool skipThisFrame = false;
};

}  // namespace kldx
