#include "openxr_runtime.h"

#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "kldx/render_log.h"

namespace kldx {

namespace {

// For its lifetime, takes what the constructing thread writes to std::cerr
// and passes other threads' writes on unchanged. std::cerr has no buffer of
// its own, so every write reaches this one at once.
class ThreadErrorCapture final : public std::streambuf {
 public:
  ThreadErrorCapture() : original_(std::cerr.rdbuf(this)) {}
  ~ThreadErrorCapture() override { std::cerr.rdbuf(original_); }
  ThreadErrorCapture(const ThreadErrorCapture&) = delete;
  ThreadErrorCapture& operator=(const ThreadErrorCapture&) = delete;

  const std::string& text() const { return text_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (!ownThread()) return original_->sputc(traits_type::to_char_type(c));
    text_.push_back(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (!ownThread()) return original_->sputn(s, n);
    text_.append(s, static_cast<size_t>(n));
    return n;
  }
  int sync() override { return ownThread() ? 0 : original_->pubsync(); }

 private:
  bool ownThread() const { return std::this_thread::get_id() == owner_; }

  const std::thread::id owner_ = std::this_thread::get_id();
  std::streambuf* const original_;
  std::string text_;
};

// The loader reports what it finds (no runtime installed, a manifest it
// cannot read) on standard error, its only channel before an instance
// exists: on a machine without a runtime every start-up's headset probe
// printed five "Error" lines. They go to the debug log instead, line by line.
XrResult XRAPI_CALL createInstanceLoggingLoader(const XrInstanceCreateInfo* info, XrInstance* instance) {
  XrResult result;
  std::string reports;
  {
    ThreadErrorCapture capture;
    result = xrCreateInstance(info, instance);
    reports = capture.text();
  }
  std::string_view rest = reports;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) logDev("OpenXR loader: %.*s", static_cast<int>(line.size()), line.data());
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return result;
}

}  // namespace

const OpenXRFunctions& openXRLoaderFunctions() {
  static constexpr OpenXRFunctions kLoader{
      createInstanceLoggingLoader,
      xrDestroyInstance,
      xrResultToString,
      xrGetInstanceProcAddr,
      xrGetSystem,
      xrGetSystemProperties,
      xrEnumerateEnvironmentBlendModes,
      xrCreateActionSet,
      xrDestroyActionSet,
      xrStringToPath,
      xrCreateAction,
      xrDestroyAction,
      xrSuggestInteractionProfileBindings,
      xrCreateSession,
      xrDestroySession,
      xrAttachSessionActionSets,
      xrCreateReferenceSpace,
      xrCreateActionSpace,
      xrDestroySpace,
      xrEnumerateSwapchainFormats,
      xrEnumerateViewConfigurationViews,
      xrCreateSwapchain,
      xrDestroySwapchain,
      xrEnumerateSwapchainImages,
      xrPollEvent,
      xrBeginSession,
      xrEndSession,
      xrSyncActions,
      xrGetActionStateVector2f,
      xrWaitFrame,
      xrBeginFrame,
      xrEndFrame,
      xrLocateViews,
      xrLocateSpace,
      xrAcquireSwapchainImage,
      xrWaitSwapchainImage,
      xrReleaseSwapchainImage,
  };
  return kLoader;
}

}  // namespace kldx
