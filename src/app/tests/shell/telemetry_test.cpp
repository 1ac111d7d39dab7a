/*
 * Checks what the telemetry reports contain and when consent lets them be filled. Some tests call
 * the fill functions directly and read the messages' fields; others start the program, emit the
 * window's signals and read the usage record, which notes nothing if consent was refused before
 * the start. Loading a second scene closes the first one's report. The direct registry tests work
 * on a file in a temporary folder, so they do not touch the user's own settings.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <vector>

#include "app/render/settings/render_settings_report.h"
#include "app/telemetry/telemetry_session.h"
#include "app/telemetry/usage_telemetry.h"
#include "app/version.h"
#include "app_fixture.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/livelink/live_link_info.h"
#include "kldx/options/post_process_options.h"
#include "kldx/options/renderer_options.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "win32/registry.h"
#include "win32/windows_version.h"

namespace {

// The message is written out and parsed again before it is compared, so the checks see what a
// receiver would read, not what the filling code left in memory.
TEST(TelemetrySessionStart, TheFilledEventParsesBackFieldByField) {
  AppRenderer::DeviceInfoTable adapters;
  AppRenderer::DeviceInfo rtx;
  rtx.vendor = GpuVendorNvidia;
  rtx.name = "Ray GPU";
  rtx.memoryGB = 8.0f;
  rtx.compatible = true;
  rtx.used = true;
  adapters.append(rtx);
  AppRenderer::DeviceInfo old;
  old.vendor = GpuVendorIntel;
  adapters.append(old);
  CpuFacts cpu;
  cpu.vendor = telemetry::HardwareInfo::AMD;
  cpu.name = "Test CPU";
  cpu.threads = 12;
  cpu.ramGb = 16.0f;

  telemetry::EventSessionStart filled;
  // The false passed here comes back as init_failed() true: the argument tells of success and the
  // field of failure, so the sense is reversed on the way.
  fillSessionStart(filled, adapters, cpu, false, 1.5f, {"6.1.0", "536.99", "23.12.1"}, "sha256:abc");
  telemetry::EventSessionStart event;
  ASSERT_TRUE(event.ParseFromString(filled.SerializeAsString()));
  EXPECT_FALSE(QUuid::fromString(QString::fromStdString(event.session_id())).isNull());
  // QUuid writes its text in braces by default and its parser takes both forms, so the check above
  // would not notice them.
  EXPECT_EQ(event.session_id().find('{'), std::string::npos);
  // The version numbers are literals and have to change with the program's version, unlike the
  // hash, which is compared with buildHash().
  EXPECT_EQ(event.version().as_text(), "2.6.1");
  EXPECT_EQ(event.version().major(), 2u);
  EXPECT_EQ(event.version().minor(), 6u);
  EXPECT_EQ(event.version().patch(), 1u);
  EXPECT_EQ(event.version().build(), 2926312u);
  EXPECT_EQ(event.version().hash(), buildHash());
  EXPECT_EQ(event.software().os_ver(), "6.1.0");
  EXPECT_EQ(event.software().nv_driver_ver(), "536.99");
  EXPECT_EQ(event.software().amd_driver_ver(), "23.12.1");
  EXPECT_EQ(event.hardware().cpu_vendor(), telemetry::HardwareInfo::AMD);
  EXPECT_EQ(event.hardware().cpu_name(), "Test CPU");
  EXPECT_EQ(event.hardware().cpu_threads(), 12u);
  ASSERT_EQ(event.hardware().gpus_size(), 2);
  EXPECT_EQ(event.hardware().gpus(0).vendor(), telemetry::HardwareInfo::NVIDIA);
  EXPECT_EQ(event.hardware().gpus(0).name(), "Ray GPU");
  EXPECT_TRUE(event.hardware().gpus(0).compatible());
  EXPECT_FALSE(event.hardware().gpus(1).compatible());
  EXPECT_TRUE(event.hardware().gpus(1).name().empty());
  EXPECT_FLOAT_EQ(event.init_time_sec(), 1.5f);
  EXPECT_EQ(event.machine_id(), "sha256:abc");
  EXPECT_TRUE(event.init_failed());

  telemetry::EventSessionStart second;
  fillSessionStart(second, {}, cpu, true, 0.0f, {}, "");
  EXPECT_NE(second.session_id(), event.session_id());
  EXPECT_TRUE(second.software().os_ver().empty());
  // Reading software() above returns a default message without creating one, so has_software()
  // still tells whether the filling code added it.
  EXPECT_FALSE(second.has_software()) << "no empty version is reported";
  EXPECT_TRUE(second.machine_id().empty());
}

// The started session names the Windows release the registry gives, not the
// kernel's, and the renderer's driver versions; an empty one is left out.
TEST_F(AppTest, TheSessionStartNamesTheWindowsReleaseAndTheDrivers) {
  // Resets the version when the test's scope ends, also after a failed assertion, so that later
  // tests in this process do not see the fake one.
  struct ResetVersion {
    ~ResetVersion() { win32::testing::resetWindowsVersion(); }
  } reset;
  // The version and the consent have to be set before makeApp, because the report is filled during
  // the start.
  win32::testing::setWindowsVersion(Win32::WindowsVersion{10, 0, 22631});
  const FeedbackConsent agreed("1");
  TirselApp& a = makeApp(false, [](FakeRenderer& renderer) { renderer.drivers.nvidia = "536.99"; });
  const telemetry::SoftwareInfo& software = a.sessionStartReport().software();
  EXPECT_EQ(software.os_ver(), "10.0.22631");
  EXPECT_EQ(software.nv_driver_ver(), "536.99");
  EXPECT_TRUE(software.amd_driver_ver().empty());
}

TEST(TelemetrySessionStart, ProcessorFactsFollowTheirRules) {
  EXPECT_EQ(cpuVendorOf("GenuineIntel"), telemetry::HardwareInfo::INTEL);
  EXPECT_EQ(cpuVendorOf("AuthenticAMD"), telemetry::HardwareInfo::AMD);
  // Contains "Genuine" but is neither of the two known vendor strings, so a loose partial match
  // would fail here.
  EXPECT_EQ(cpuVendorOf("HygonGenuine"), telemetry::HardwareInfo::UNKNOWN);
  // 1000 MiB rounds up to 1008.
  EXPECT_FLOAT_EQ(memoryGbOf(1000ull << 20), 1008.0f / 1024.0f);
  // 16 GiB is 16384 MiB, already a multiple of 16, and stays; 1000 MiB is 62.5 steps of 16 and
  // goes up to 63 steps, which makes 1008.
  EXPECT_FLOAT_EQ(memoryGbOf(16ull << 30), 16.0f);
  const CpuFacts here = readCpuFacts();
  EXPECT_GT(here.threads, 0u);
  EXPECT_GT(here.ramGb, 0.0f);
  EXPECT_FALSE(here.name.isEmpty());
}

TEST(TelemetryMachineIdentity, AHardwareUuidIsHashedAndOtherwiseAKeptIdentityServes) {
  QTemporaryDir folder;
  const QByteArray uuid = "4C4C4544-0042-3510-8052-B4C04F563432";
  const QString hashed = computeMachineId(uuid, folder.path());
  EXPECT_TRUE(hashed.startsWith("sha256:"));
  // Seven characters of prefix and 44 of Base64: a 32-byte digest takes 11 groups of four
  // characters, padding included.
  EXPECT_EQ(hashed.size(), 7 + 44);
  EXPECT_FALSE(hashed.contains(QString::fromLatin1(uuid), Qt::CaseInsensitive));
  EXPECT_EQ(computeMachineId(uuid, folder.path()), hashed);
  // A usable hardware UUID must leave no identity file behind; the first of the calls below is the
  // one that makes it.
  EXPECT_FALSE(QFile::exists(folder.filePath("systemid")));

  // The null UUID, an unreadable one and none: the identity kept in the
  // folder, made once and readable by its owner only.
  const QString kept = computeMachineId(QByteArray("00000000-0000-0000-0000-000000000000"), folder.path());
  EXPECT_FALSE(kept.startsWith("sha256:"));
  EXPECT_FALSE(QUuid::fromString(kept).isNull());
  // Both calls must read the file that the null UUID's call made. A fresh identity on either of
  // these paths would turn one machine into several.
  EXPECT_EQ(computeMachineId(std::nullopt, folder.path()), kept);
  EXPECT_EQ(computeMachineId(QByteArray("not a uuid"), folder.path()), kept);
  // The mask drops the other permission bits, so an empty result means that neither the group nor
  // others may read the file.
  EXPECT_EQ(QFile::permissions(folder.filePath("systemid")) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());

  // Without a folder to keep it in, every start is another machine.
  const QString missing = folder.filePath("no/such/folder");
  // The folder must not be created on the way, or the second call would find the first one's
  // identity and return the same.
  EXPECT_NE(computeMachineId(std::nullopt, missing), computeMachineId(std::nullopt, missing));
}

TEST(TelemetryUsageHooks, ToolsPresetsAndLiveLinkSetTheirFields) {
  struct ToolHookCase {
    int tool;
    bool (telemetry::FeaturesUsed::*field)() const;  // null: nothing recorded
  };
  for (const ToolHookCase& c :
       {ToolHookCase{1, &telemetry::FeaturesUsed::tool_select}, ToolHookCase{2, &telemetry::FeaturesUsed::tool_move},
        ToolHookCase{3, &telemetry::FeaturesUsed::tool_rotate}, ToolHookCase{4, &telemetry::FeaturesUsed::tool_scale},
        ToolHookCase{9, &telemetry::FeaturesUsed::tool_pick_focus}, ToolHookCase{6, nullptr},
        ToolHookCase{7, nullptr}, ToolHookCase{8, nullptr}}) {
    // A new object for each tool, since recorded() stays null until something is noted, and a
    // field set by an earlier tool would hide one that records nothing.
    UsageTelemetry usage;
    usage.onToolChanged(c.tool);
    if (!c.field) {
      EXPECT_EQ(usage.recorded(), nullptr) << c.tool;
      continue;
    }
    ASSERT_NE(usage.recorded(), nullptr) << c.tool;
    EXPECT_TRUE((usage.recorded()->*c.field)()) << c.tool;
  }
  UsageTelemetry usage;
  // The recorded value is the preset plus one, capped at 3, so 2, 3 and 7 all give 3. The same
  // object is used throughout, so each call replaces the value before it.
  for (const auto& [preset, recorded] : {std::pair{0, 1}, {1, 2}, {2, 3}, {3, 3}, {7, 3}}) {
    usage.onNavigationPresetChanged(preset);
    EXPECT_EQ(usage.features().nav_preset(), recorded) << preset;
  }
  usage.onLiveLinkConnected(59500);
  // 59500 ms are reported as 60 seconds and 0 ms as 1, so an immediate connection is not confused
  // with the 0 of a scene without one. The later call replaces the earlier value.
  EXPECT_EQ(usage.sceneEnd().livelink_duration_sec(), 60u);
  usage.onLiveLinkConnected(0);
  EXPECT_EQ(usage.sceneEnd().livelink_duration_sec(), 1u);
}

TEST(TelemetryUsageHooks, SettingsSignalsReachTheirFields) {
  AppProps app;
  SceneProps scene(nullptr);
  // Set before connectHooks, so no change signal can report it; the hook-up has to read the
  // current state itself.
  app.setAlwaysOnTop(true);
  QObject context;
  UsageTelemetry usage;
  usage.connectHooks(context, app, scene);
  EXPECT_TRUE(usage.features().always_on_top());  // already on: counted at once
  app.setShowTabsOnHover(!app.showTabsOnHover());
  app.setCurrentTool(3);
  app.setUseLocalSpace(!app.useLocalSpace());
  scene.setCamType(5);
  scene.setCamCollisionsUI(!scene.camCollisionsUI());
  const telemetry::FeaturesUsed& used = usage.features();
  EXPECT_TRUE(used.hover_tabs());
  EXPECT_TRUE(used.tool_rotate());
  EXPECT_TRUE(used.tool_local_space());
  EXPECT_TRUE(used.orthographic_camera());
  EXPECT_TRUE(used.collisions());
  EXPECT_FALSE(used.tool_select());
}

// The main window's signals of used features, each set its field; a switch
// turned off counts too, the light panels' modes and the timeline's shot
// mode only as stated.
TEST_F(AppTest, TheWindowsSignalsOfUsedFeaturesSetTheirFields) {
  const FeedbackConsent agreed("1");
  TirselApp& a = makeApp();
  TirselMainWindow* w = a.window();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->animationEditor(), nullptr);
  const auto used = [&a] { return &a.usageTelemetry().features(); };
  // Mode 2 and an edit outside shot mode are tried first, while the fields they must leave alone
  // are still unset; the rows below set them.
  Q_EMIT w->lightModeUsed(2);
  EXPECT_FALSE(used()->lightui_compact() || used()->lightui_advanced());
  Q_EMIT w->animationEdited(false);
  EXPECT_TRUE(used()->anim_editor());
  EXPECT_FALSE(used()->anim_editor_shot());
  struct Row {
    std::function<void()> emit;
    std::function<bool(const telemetry::FeaturesUsed&)> noted;
    const char* name;
  };
  const std::vector<Row> rows{
      {[w] { Q_EMIT w->upscaleToggled(false); }, &telemetry::FeaturesUsed::upscale, "upscale"},
      {[w] { Q_EMIT w->qualityPresetChanged(3); }, [](const auto& f) { return f.quality_preset() == 3; }, "preset"},
      {[w] { Q_EMIT w->colorCorrectionsToggled(false); }, &telemetry::FeaturesUsed::toggle_color_corrections, "cc"},
      {[w] { Q_EMIT w->gridOverlayToggled(true); }, &telemetry::FeaturesUsed::grid_overlay, "grid"},
      {[w] { Q_EMIT w->hdrToggled(false); }, &telemetry::FeaturesUsed::hdr, "hdr"},
      {[w] { Q_EMIT w->fullscreenToggled(false); }, &telemetry::FeaturesUsed::fullscreen, "fullscreen"},
      {[w] { Q_EMIT w->dialogOptionsActivated(); }, &telemetry::FeaturesUsed::dialog_global_options, "options"},
      {[w] { Q_EMIT w->lightModeUsed(1); }, &telemetry::FeaturesUsed::lightui_compact, "compact"},
      {[w] { Q_EMIT w->lightModeUsed(3); }, &telemetry::FeaturesUsed::lightui_advanced, "advanced"},
      // The timeline editor's edit reaches the window's signal.
      {[w] { Q_EMIT w->animationEditor()->animationEdited(true); }, &telemetry::FeaturesUsed::anim_editor_shot, "shot"},
      {[w] { Q_EMIT w->pivotAdjustedToBB(); }, &telemetry::FeaturesUsed::pivot_adjusted_to_bb, "pivot"},
      {[w] { Q_EMIT w->cameraGroupCreated(); }, &telemetry::FeaturesUsed::camera_group_created, "group"},
  };
  for (const Row& row : rows) {
    // Guards the check after the signal: a field already set by an earlier row would pass without
    // its hook. So no two rows may share a field.
    EXPECT_FALSE(row.noted(*used())) << row.name;
    row.emit();
    EXPECT_TRUE(row.noted(*used())) << row.name;
  }
}

// A live link that connects while a scene is open puts the seconds since
// the scene loaded (from 1) into that scene's end; a disconnection does not.
TEST_F(AppTest, ALiveLinkConnectionIsTimedFromTheSceneLoad) {
  const FeedbackConsent agreed("1");
  for (const auto& [connected, seconds] : {std::pair{true, 1u}, std::pair{false, 0u}}) {
    TirselApp& a = makeApp();
    ASSERT_TRUE(a.loadScene(dir.filePath("first.klscene")));
    // The signal must come while the first scene is open. Loading the second scene then closes the
    // first, and its end report carries the seconds.
    Q_EMIT a.liveLinkToggled(kldx::LiveLinkInfo{2, 20701, 20702, connected});
    ASSERT_TRUE(a.loadScene(dir.filePath("second.klscene")));
    EXPECT_EQ(a.lastSceneEndReport().livelink_duration_sec(), seconds) << connected;
    app.reset();
  }
}

// Without consent at start the window's signals note nothing.
TEST_F(AppTest, WithoutConsentTheWindowsSignalsNoteNothing) {
  const FeedbackConsent refused("0");
  TirselApp& a = makeApp();
  ASSERT_NE(a.window(), nullptr);
  Q_EMIT a.window()->gridOverlayToggled(true);
  Q_EMIT a.window()->cameraGroupCreated();
  // The same two signals set fields in the test of the window's signals above, so a null record
  // here comes from the refusal.
  EXPECT_EQ(a.usageTelemetry().recorded(), nullptr);
}

TEST(TelemetryUsageHooks, ThePersonalisedFeedbackVariableIsWrittenOnlyWhenItDiffers) {
  QTemporaryDir folder;
  Win32::Registry registry(folder.filePath("registry.ini").toStdString());
  const auto variable = [&] {
    return registry.readString(Win32::RegistryHive::CurrentUser, "Environment",
                               "MORVO_PELLORN_SEND_PERSONALIZED_FEEDBACK");
  };
  // The return value tells whether something was written. Without a variable, off is already the
  // case, so nothing is created.
  EXPECT_FALSE(syncPersonalizedFeedbackVariable(registry, false));  // absent counts as off
  EXPECT_FALSE(variable());
  EXPECT_TRUE(syncPersonalizedFeedbackVariable(registry, true));
  EXPECT_EQ(variable(), "1");
  EXPECT_FALSE(syncPersonalizedFeedbackVariable(registry, true));
  EXPECT_TRUE(syncPersonalizedFeedbackVariable(registry, false));
  EXPECT_EQ(variable(), "0");
}

// The consent variable by the same rule, and the telemetry folder made with
// every missing parent on consent; switching off deletes nothing.
TEST(TelemetryUsageHooks, TheConsentIsWrittenWhenItDiffersAndMakesTheFolder) {
  QTemporaryDir root;
  Win32::Registry registry(root.filePath("registry.ini").toStdString());
  const QString folder = root.filePath("local/Morvo/telemetry");
  const auto variable = [&] {
    return registry.readString(Win32::RegistryHive::CurrentUser, "Environment", "MORVO_PELLORN_SEND_FEEDBACK");
  };
  EXPECT_FALSE(syncTelemetryConsent(registry, false, folder));
  EXPECT_FALSE(variable());
  EXPECT_FALSE(QDir(folder).exists());
  EXPECT_TRUE(syncTelemetryConsent(registry, true, folder));
  EXPECT_EQ(variable(), "1");
  EXPECT_TRUE(QDir(folder).exists());
  EXPECT_FALSE(syncTelemetryConsent(registry, true, folder));
  EXPECT_TRUE(syncTelemetryConsent(registry, false, folder));
  EXPECT_EQ(variable(), "0");
  EXPECT_TRUE(QDir(folder).exists());
  // The personalised consent is a variable of its own.
  EXPECT_FALSE(
      registry.readString(Win32::RegistryHive::CurrentUser, "Environment", "MORVO_PELLORN_SEND_PERSONALIZED_FEEDBACK"));
}

TEST(TelemetryRenderSettings, EnvironmentKindsAndElementBits) {
  struct EnvironmentKindCase {
    int useTexture;
    const char* path;
    telemetry::RenderSettings::EnvType kind;
  };
  // The extension is compared without regard to case, so sky.HDR and b.Jpeg count. A texture
  // switched on without a path gives COLOR, and a path with an extension outside the known ones
  // gives NONE. With 2 the path does not matter: sky.hdr gives SKY.
  for (const EnvironmentKindCase& c : {EnvironmentKindCase{1, "sky.HDR", telemetry::RenderSettings::HDR},
                                       EnvironmentKindCase{1, "", telemetry::RenderSettings::COLOR},
                                       EnvironmentKindCase{1, "sky.tga", telemetry::RenderSettings::NONE},
                                       EnvironmentKindCase{1, "a/b.Jpeg", telemetry::RenderSettings::JPEG_PNG},
                                       EnvironmentKindCase{1, "b.exr", telemetry::RenderSettings::EXR},
                                       EnvironmentKindCase{2, "sky.hdr", telemetry::RenderSettings::SKY},
                                       EnvironmentKindCase{0, "", telemetry::RenderSettings::COLOR}})
    EXPECT_EQ(environmentKindOf(c.useTexture, c.path), c.kind) << c.useTexture << " " << c.path;

  telemetry::Snapshot::RenderElements mask;
  // 0x4001 is bits 0 and 14. Between them they report the bumped normals and the multi matte
  // count, which is the 3 passed in.
  fillRenderElementsReport(mask, 0x4001, 3);
  EXPECT_TRUE(mask.bumped_normals());
  EXPECT_EQ(mask.multi_mattes_count(), 3u);
  EXPECT_FALSE(mask.zdepth());
  telemetry::Snapshot::RenderElements raw;
  fillRenderElementsReport(raw, 0x8000, 3);
  telemetry::Snapshot::RenderElements onlyRaw;
  onlyRaw.set_raw_rgba(true);
  // Comparing whole serialized messages catches any extra field, here also the matte count of 3,
  // which bit 15 alone must not bring in.
  EXPECT_EQ(raw.SerializeAsString(), onlyRaw.SerializeAsString());
  telemetry::Snapshot::RenderElements last;
  fillRenderElementsReport(last, 1u << 13, 0);
  EXPECT_TRUE(last.mtl_mask());
}

TEST(TelemetryRenderSettings, TheReportReadsTheOptionsAndTheCameraSettings) {
  kldx::PropertyDescriptionsManager manager;
  // The descriptions go into the manager before the option lists are built from it; set() below
  // then looks the options up by key.
  kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(manager);
  kldx::PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(manager);
  kldx::RendererOptions renderer(manager);
  kldx::PostProcessOptions post(manager);
  const auto set = [](kldx::PropertyList& list, const char* key, const kldx::Variant& value) {
    kldx::Property* option = list.find(key);
    ASSERT_NE(option, nullptr) << key;
    option->setValue(value);
  };
  set(renderer.properties(), "env_use_texture", kldx::Variant(int32_t{1}));
  set(renderer.properties(), "env_image_path", kldx::Variant(KUtils::CharString("studio.exr")));
  set(renderer.properties(), "use_rtxdi", kldx::Variant(false));
  set(renderer.properties(), "num_gi_bounces", kldx::Variant(int32_t{7}));
  kldx::Variant duration;
  duration.resetType(kldx::Variant::Type::Float);
  // A duration of 0 is what the report reads as the denoiser being off.
  duration.asFloat() = 0.0f;
  set(post.properties(), "denoiser_duration", duration);
  SceneProps scene(nullptr);
  // A shift of 0.5 is reported as a non-default tilt-shift, and going back to 0.0 further down
  // clears it.
  scene.setCamHorShift(0.5);
  scene.setCamUseFov(false);
  AppProps app;
  telemetry::RenderSettings report;
  fillRenderSettingsReport(report, ReportedOptions(&renderer.properties()), ReportedOptions(&post.properties()),
                           {&scene, &app, 3, true});
  EXPECT_EQ(report.env(), telemetry::RenderSettings::EXR);
  EXPECT_FALSE(report.rtxdi_on());
  EXPECT_EQ(report.rtxdi_resampling_mode(), 0u);
  EXPECT_EQ(report.render_bounces_gi(), 7u);
  EXPECT_TRUE(report.cam_nondefault_tiltshift());
  EXPECT_TRUE(report.cam_use_focal_length());
  EXPECT_TRUE(report.cam_clipping());
  EXPECT_FALSE(report.post().denoiser_on());
  EXPECT_EQ(report.post().denoiser_mode(), telemetry::RenderSettings::INTEL);
  EXPECT_TRUE(report.has_adv() && report.has_mtl_override() && report.has_clouds() && report.has_ao());
  scene.setCamHorShift(0.0);
  // The same report is filled again without option lists. EXR must give way to COLOR, so a null
  // list is accepted and the value from the first filling does not stay behind.
  fillRenderSettingsReport(report, ReportedOptions(nullptr), ReportedOptions(nullptr), {&scene, &app, 0, false});
  EXPECT_FALSE(report.cam_nondefault_tiltshift());
  EXPECT_EQ(report.env(), telemetry::RenderSettings::COLOR);
}

}  // namespace
