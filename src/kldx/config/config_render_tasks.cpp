/*
 * Stores the queue of render tasks in a configuration and rebuilds it on loading. One visitor,
 * visitRenderTaskValues, lists the numbers and flags for both directions, so writer and reader
 * agree on names and on inverted flags, while texts and the camera are handled separately. Each
 * queued task becomes one object in an array. On loading, a task enters the queue only if its
 * listed numbers and flags were all read; missing texts or an unknown camera do not reject it.
 */
#include "kldx/config/config_render_tasks.h"

#include <string>
#include <type_traits>

#include "kldx/config/config_member_reader.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// Visits the task's numbers and flags in the file's order, with the member
// name; `negated` marks the flag the file holds the other way round.
template <typename Task, typename Settings, typename Visit>
void visitRenderTaskValues(Task& task, Settings& settings, Visit&& visit) {
  // The names are the file format, and loadRenderTask demands each one listed here. Adding an
  // entry therefore makes it reject tasks saved without that member, and renaming one has the same
  // effect.
  visit("first_frame", settings.firstFrame, false);
  visit("final_frame", settings.finalFrame, false);
  visit("frame_step", settings.frameStep, false);
  visit("total_frames", settings.totalFrames, false);
  visit("camera_type", settings.cameraType, false);
  visit("output_width", settings.outputWidth, false);
  visit("output_height", settings.outputHeight, false);
  visit("output_types", task.outputTypes, false);
  visit("denoiser_type", settings.denoiserType, false);
  visit("max_frame_samples", settings.maxFrameSamples, false);
  visit("quality_preset", settings.qualityPreset, false);
  visit("render_elements", settings.renderElements, false);
  visit("fps", task.fps, false);
  visit("spin_ortho_width", task.orthoWidth, false);
  visit("fov_x", task.fovX, false);
  visit("fov_y", task.fovY, false);
  visit("eye_dist_mm", task.eyeDistMm, false);
  visit("rotation_focus", task.rotationFocus, false);
  visit("stereo_top_bottom", task.stereoTopBottom, false);
  visit("use_light_cache", settings.useLightCache, false);
  visit("responsive_desktop", settings.responsiveDesktop, false);
  visit("use_auto_exposure", settings.useAutoExposure, false);
  visit("use_denoiser", settings.useDenoiser, false);
  visit("reduce_flickering", settings.reduceFlickering, false);
  visit("use_motion_blur", settings.useMotionBlur, false);
  visit("save_png_alpha", settings.savePngAlpha, false);
  // The file says whether the final pass is denoised, the setting says that it is not. A setting
  // of true is written as false and turned back on loading.
  visit("denoiser_final_pass", settings.denoiserNotFinalPass, true);
  visit("elements_in_separate_files", settings.elementsInSeparateFiles, false);
  visit("task_enabled", task.enabled, false);
}

bool renderTaskGetUint(const rapidjson::Value& value, const char* name, uint32_t& out) {
  const rapidjson::Value* member = jsonGetMember(value, name);
  // IsUint rejects negative numbers, numbers with a fraction and those above 4294967295, leaving
  // `out` unchanged.
  if (!member || !member->IsUint()) return false;
  out = member->GetUint();
  return true;
}

void addRenderTaskText(rapidjson::Value& object, const char* name, const QString& text, JsonAllocator& allocator) {
  // The temporary UTF-8 bytes live until the end of the full expression, so the pointer taken from
  // them stays valid during the call.
  addJsonString(object, name, KUtils::CharString(text.toUtf8().constData()), allocator);
}

// A string member as UTF-8 text; false when absent or of another kind.
bool readRenderTaskText(const MemberReader& reader, const char* name, QString& out) {
  // Read as raw bytes first, then decoded as UTF-8, matching the encoding used by
  // addRenderTaskText.
  std::string bytes;
  if (!reader.get(name, bytes, jsonGetByteArray)) return false;
  out = QString::fromStdString(bytes);
  return true;
}

}  // namespace

void writeRenderTask(const QueuedRenderTask& task, rapidjson::Value& object, JsonAllocator& allocator) {
  // Stands in for a task without settings, so that the default values are written and the members
  // required on loading are all present.
  static const RenderTaskSettings kNoSettings;
  const RenderTaskSettings& settings = task.settings ? *task.settings : kNoSettings;
  // The task holds its camera weakly. If the camera is gone, the member is left out and the task
  // loads without one.
  if (const auto camera = task.camera.lock()) addJsonString(object, "cam_index", camera->name, allocator);
  visitRenderTaskValues(task, settings, [&](const char* name, const auto& value, bool negated) {
    using Value = std::decay_t<decltype(value)>;
    // These branches must mirror the ones in loadRenderTask, type by type. The decay removes const
    // and the reference, without which no comparison would match.
    if constexpr (std::is_same_v<Value, bool>) {
      addJsonBool(object, name, negated ? !value : value, allocator);
    } else if constexpr (std::is_same_v<Value, float>) {
      addJsonFloat(object, name, value, allocator);
    } else if constexpr (std::is_same_v<Value, uint32_t>) {
      // Kept unsigned, so a value above 2147483647 is not written as a negative number that
      // renderTaskGetUint would refuse.
      object.AddMember(rapidjson::Value(name, allocator), rapidjson::Value(value), allocator);
    } else {
      addJsonInt(object, name, value, allocator);
    }
  });
  addRenderTaskText(object, "task_name", task.name, allocator);
  addJsonString(object, "output_file", settings.outputFile, allocator);
  addJsonString(object, "output_video_file", settings.outputVideoFile, allocator);
  addRenderTaskText(object, "task_scene_state", task.taskSceneState, allocator);
  addRenderTaskText(object, "dialog_scene_state", task.dialogSceneState, allocator);
  addRenderTaskText(object, "custom_frames", settings.customFrames, allocator);
}

// An empty queue still writes the section with an empty array. PushBack and AddMember move their
// values, so the local objects are null afterwards.
void addRenderTaskSection(rapidjson::Value& doc, const RenderQueueing& queue, JsonAllocator& allocator) {
  rapidjson::Value tasks(rapidjson::kArrayType);
  for (const auto& task : queue.renderTasks()) {
    rapidjson::Value object(rapidjson::kObjectType);
    writeRenderTask(*task, object, allocator);
    tasks.PushBack(object, allocator);
  }
  rapidjson::Value section(rapidjson::kObjectType);
  section.AddMember("render_tasks", tasks, allocator);
  doc.AddMember("render_settings", section, allocator);
}

bool loadRenderTask(const rapidjson::Value& object, QueuedRenderTask& task, const RenderTaskServices& app,
                    const std::string& path) {
  // Lets a caller pass a task without settings; existing settings are kept and filled in place.
  if (!task.settings) task.settings = std::make_shared<RenderTaskSettings>();
  RenderTaskSettings& settings = *task.settings;
  const MemberReader reader(object, path);
  if (KUtils::CharString cameraName; reader.get("cam_index", cameraName, jsonGetString) && cameraName.length() > 0) {
    // An unknown camera name is not an error: the task keeps the camera, name and thumbnail it
    // had.
    if (const auto camera = app.findCameraByName(cameraName)) {
      task.camera = camera;
      // Only a provisional name, which a non-empty "task_name" replaces further down. With camera
      // "Front" and task name "Lobby" the result is "Lobby"; without a task name it is "Front".
      // The camera must therefore be handled first.
      task.name = QString::fromUtf8(camera->name.ptr());
      task.thumbnail = camera->thumbnail;
    }
  }
  reader.get("output_video_file", settings.outputVideoFile, jsonGetString);
  // Empty text is skipped, so the settings keep their frames; other text is stored in the form
  // normalizeFrameRangeText returns.
  if (QString frames; readRenderTaskText(reader, "custom_frames", frames) && !frames.isEmpty()) {
    settings.customFrames = app.normalizeFrameRangeText(frames);
  }
  if (QString name; readRenderTaskText(reader, "task_name", name) && !name.isEmpty()) task.name = name;
  // The writer leaves empty texts out, so these three read as empty when
  // missing; a task that needed them would be lost on every reload.
  readRenderTaskText(reader, "task_scene_state", task.taskSceneState);
  readRenderTaskText(reader, "dialog_scene_state", task.dialogSceneState);
  reader.get("output_file", settings.outputFile, jsonGetString);

  bool complete = true;
  visitRenderTaskValues(task, settings, [&](const char* name, auto& value, bool negated) {
    using Value = std::decay_t<decltype(value)>;
    bool found = false;
    if constexpr (std::is_same_v<Value, bool>) {
      found = reader.get(name, value, jsonGetBool);
      // Inverted only after a successful read. Otherwise a missing member would flip the value
      // already in the task.
      if (found && negated) value = !value;
    } else if constexpr (std::is_same_v<Value, float>) {
      found = reader.get(name, value, jsonGetFloat);
    } else if constexpr (std::is_same_v<Value, uint32_t>) {
      found = reader.get(name, value, renderTaskGetUint);
    } else {
      found = reader.get(name, value, jsonGetInt);
    }
    // `found` is computed before this line, so the visit goes on after a failure and reads the
    // remaining members too. A task for which false is returned is thus partly filled, and the
    // caller has to discard it.
    complete = complete && found;
  });
  return complete;
}

void loadRenderTaskSection(const rapidjson::Value& doc, RenderQueueing& queue, const RenderTaskServices& app) {
  const MemberReader top(doc, "");
  const rapidjson::Value* section = top.object("render_settings");
  if (!section) return;
  const MemberReader sectionReader(*section, "render_settings");
  const rapidjson::Value* tasks = sectionReader.array("render_tasks");
  // `tasks` is null when there is no usable array, and the loop then does not run.
  for (rapidjson::SizeType i = 0; tasks && i < tasks->Size(); ++i) {
    auto task = std::make_shared<QueuedRenderTask>();
    task->settings = std::make_shared<RenderTaskSettings>();
    const std::string path = sectionReader.childPath("render_tasks") + "[" + std::to_string(i) + "]";
    // The kind is tested first, so loadRenderTask only sees objects. One bad entry does not stop
    // the loop: with three entries and a broken second one, the first and third are queued in that
    // order.
    if ((*tasks)[i].IsObject() && loadRenderTask((*tasks)[i], *task, app, path)) {
      queue.addRenderTask(std::move(task));
    } else {
      // The number counts from zero, like the index in `path`, so the first task is reported as
      // No. 0.
      logWarning("An error occurred while loading render task No. %d. It is going to be removed from the task queue.",
                 static_cast<int>(i));
    }
  }
}

}  // namespace kldx
