/*
 * Turns the process arguments into application settings, queued task records and printed text, all
 * handed over through CommandLineTarget. parseCommandLine first tries the whole line as one
 * existing path and only then parses options, stopping at the first error it reports. Tasks are
 * queued as the options are checked: scene, configuration file, camera, scene state, session, then
 * the noise threshold and the render job. An error does not undo what was set or queued before it,
 * so a caller must look at the result before it runs the tasks. commandLineAsksHeadless stands
 * apart and needs no Qt objects.
 */
#include "app/startup/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <optional>

#include "app/timeline/frame_list.h"
#include "app/startup/task_info.h"
#include "app/version.h"
#include "kldx/hub/frames/element_channels.h"
#include "kldx/hub/frames/image_saving.h"
#include "props/app_props.h"

namespace {

const QString errorTitle = QStringLiteral("Command line error");

// The description stays empty because the help text comes from usageText, not from the parser. The
// first name is the one that error messages quote.
QCommandLineOption option(QStringList names, const QString& valueName = {}) {
  return QCommandLineOption(names, QString(), valueName);
}

// The options, built once per parse; session options only when that feature
// is on.
struct Options {
  // Aliases that differ only in case are listed because the parser compares names
  // case-sensitively. An option needs a member here and an entry in addTo, and a line in usageText
  // if users are to see it.
  QCommandLineOption help = option({"help", "h"});
  QCommandLineOption version = option({"version", "v"});
  QCommandLineOption quiet = option({"quiet", "q"});
  QCommandLineOption noStartupScene = option({"noStartupScene", "nostartupscene"});
  QCommandLineOption skipHome = option({"skipHome", "skiphome"});
  QCommandLineOption deviceList = option({"deviceList", "devicelist", "dl"});
  QCommandLineOption device = option({"device", "d"}, "integer");
  QCommandLineOption linkPort = option({"linkPort", "linkport", "lp"}, "integer");
  QCommandLineOption linkPort2 = option({"linkPort2", "linkport2", "lp2"}, "integer");
  QCommandLineOption commandPort = option({"commandPort", "commandport", "cp"}, "integer");
  QCommandLineOption sceneFile = option({"sceneFile", "scenefile", "s", "file"}, "file");
  QCommandLineOption configFile = option({"configFile", "configfile", "conf"}, "file");
  QCommandLineOption camera = option({"camera", "cam"}, "string");
  QCommandLineOption sceneStateName = option({"sceneStateName", "ssName"}, "string");
  QCommandLineOption camTrack = option({"camTrack"});
  QCommandLineOption camTrackStart = option({"camTrackStart"});
  QCommandLineOption joinDalmoSession = option({"joinDalmoSession", "joindalmosession", "djoin"}, "string");
  QCommandLineOption dalmoNickName = option({"dalmoNickName", "dalmonickname", "dnick"}, "string");
  QCommandLineOption dalmoAvatarColor = option({"dalmoAvatarColor", "dalmoavatarcolor", "dcolor"}, "string");
  QCommandLineOption dalmoInstanceID = option({"dalmoInstanceID", "dalmoinstanceid", "dinstid"}, "string");
  QCommandLineOption dalmoConfig = option({"dalmoConfig", "dalmoconfig", "dconf"}, "string");
  QCommandLineOption forceHDRSupport = option({"forceHDRSupport", "forcehdrsupport"});
  QCommandLineOption featureTestMode = option({"featureTestMode"});
  QCommandLineOption debugLogFile = option({"debugLogFile", "debuglogfile", "dLog"}, "file");
  // Offline rendering without a window.
  QCommandLineOption outputFile = option({"outputFile", "outputfile"}, "file");
  QCommandLineOption outputWidth = option({"outputWidth", "outputwidth"}, "integer");
  QCommandLineOption outputHeight = option({"outputHeight", "outputheight"}, "integer");
  QCommandLineOption frameRange = option({"frameRange", "framerange"}, "string");
  QCommandLineOption samples = option({"samples"}, "integer");
  QCommandLineOption noiseThreshold = option({"noiseThreshold", "noisethreshold"}, "float");
  QCommandLineOption denoiser = option({"denoiser"}, "integer");
  QCommandLineOption autoExposure = option({"autoExposure", "autoexposure"}, "bool");
  QCommandLineOption antiFlicker = option({"antiFlicker", "antiflicker"}, "bool");
  QCommandLineOption lightCache = option({"lightCache", "lightcache"}, "bool");
  QCommandLineOption motionBlur = option({"motionBlur", "motionblur"}, "bool");
  QCommandLineOption pngAlpha = option({"pngAlpha", "pngalpha"}, "bool");
  QCommandLineOption autoClose = option({"autoClose", "autoclose"});
  // Registered so that the parser accepts the word; parseCommandLine does not read it, as
  // commandLineAsksHeadless looks for it in the raw arguments.
  QCommandLineOption headless = option({"headless"});

  // Without `sessions` the session options stay unknown to the parser, so using one makes the
  // parse fail. Code that queries them must therefore test the same feature flag first.
  void addTo(QCommandLineParser& parser, bool sessions) const {
    for (const QCommandLineOption* o :
         {&help, &version, &quiet, &noStartupScene, &skipHome, &deviceList, &device, &linkPort, &linkPort2,
          &commandPort, &sceneFile, &configFile, &camera, &sceneStateName, &camTrack, &camTrackStart,
          &forceHDRSupport, &featureTestMode, &debugLogFile, &outputFile, &outputWidth, &outputHeight, &frameRange,
          &samples, &noiseThreshold, &denoiser, &autoExposure, &antiFlicker, &lightCache, &motionBlur, &pngAlpha,
          &autoClose, &headless})
      parser.addOption(*o);
    if (sessions)
      for (const QCommandLineOption* o :
           {&joinDalmoSession, &dalmoNickName, &dalmoAvatarColor, &dalmoInstanceID, &dalmoConfig})
        parser.addOption(*o);
  }
};

// Reports one error under the common title and gives the error result.
struct Errors {
  // Borrowed for the length of one parse; the target must outlive this object.
  CommandLineTarget& target;
  // Returning the result lets a caller report and leave in one statement. In queueOfflineRender
  // the value converts to a filled optional, which means failure there.
  CommandLineResult operator()(const QString& text) const {
    target.showCriticalError(text, errorTitle);
    return CommandLineError;
  }
  // Names the option by its first spelling whichever alias was typed: -lp=0 is reported as
  // '--linkPort'.
  CommandLineResult invalidValue(const QCommandLineOption& o) const {
    return (*this)(QStringLiteral("ERROR: Invalid value for '--%1'").arg(o.names().first()));
  }
};

// Gives nothing for text that is not a decimal integer, does not fit an int, or is below 1: "12"
// gives 12, while "0", "-3", "0x10" and "" give nothing.
std::optional<int> positiveInt(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  if (!ok || value < 1) return std::nullopt;
  return value;
}

// Case does not matter, so "ON" is true. Other words, such as "yes", and empty text give nothing,
// which the caller reports as an invalid value rather than taking as false.
std::optional<bool> boolValue(const QString& text) {
  const QString t = text.toLower();
  if (t == "1" || t == "true" || t == "on") return true;
  if (t == "0" || t == "false" || t == "off") return false;
  return std::nullopt;
}

// The offline-render options: a type 1 record when an output file is named,
// preceded by the renderer option they set. Returns the error result or
// nothing.
std::optional<CommandLineResult> queueOfflineRender(const QCommandLineParser& parser, const Options& o,
                                                    const Errors& error, CommandLineTarget& target) {
  // Handled before the output file is looked at, so the threshold also applies to a run that
  // renders no file. Its task is queued ahead of the job and is therefore in the queue first.
  if (parser.isSet(o.noiseThreshold)) {
    bool ok = false;
    const double threshold = parser.value(o.noiseThreshold).toDouble(&ok);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with negative numbers.
    if (!ok || !(threshold >= 0.0)) return error.invalidValue(o.noiseThreshold);
    target.addTask(std::make_shared<SetRenderPropertyTaskInfo>("noise_threshold", QVariant(threshold)));
  }
  // Can only switch the flag on; its starting value is set by parseCommandLine just before this
  // call.
  if (parser.isSet(o.autoClose)) target.appProps().setSnapshotAutoClose(true);
  if (!parser.isSet(o.outputFile)) return std::nullopt;

  auto job = std::make_shared<OfflineRenderTaskInfo>();
  const QFileInfo output(parser.value(o.outputFile));
  // A path ending in a slash has no file name and is refused here, as is one whose folder is
  // absent. The folder is not created.
  if (output.fileName().isEmpty() || !output.absoluteDir().exists())
    return error(QStringLiteral("ERROR: Output folder does not exist: '%1'").arg(output.absolutePath()));
  // Only the last extension counts: "shot.v2.png" is tested as "png".
  if (!kldx::isSavedImageExtension(output.suffix().toStdString()))
    return error(QStringLiteral("ERROR: No image writer takes the extension of '%1'").arg(output.fileName()));
  // Made absolute now, so a later change of the working directory cannot move the output.
  job->outputFile = output.absoluteFilePath().toUtf8().constData();
  // An EXR holds the render elements beside the beauty.
  if (output.suffix().compare(QLatin1String("exr"), Qt::CaseInsensitive) == 0)
    job->renderElements = kldx::kTracedRenderElements;

  // Pairs each option with the job field it fills. An option that was not given leaves the field
  // at the record's default.
  for (auto [opt, field] : {std::pair{&o.outputWidth, &job->width}, std::pair{&o.outputHeight, &job->height}}) {
    if (!parser.isSet(*opt)) continue;
    const std::optional<int> value = positiveInt(parser.value(*opt));
    if (!value) return error.invalidValue(*opt);
    *field = *value;
  }
  if (parser.isSet(o.samples)) {
    const std::optional<int> value = positiveInt(parser.value(o.samples));
    if (!value) return error.invalidValue(o.samples);
    job->samples = *value;
  }
  if (parser.isSet(o.denoiser)) {
    bool ok = false;
    const int kind = parser.value(o.denoiser).toInt(&ok, 10);
    // For example, 0 turns denoising off and leaves denoiserType at its default, 3 turns it on
    // with type 3, and 7 is an error.
    if (!ok || kind < 0 || kind > 6) return error.invalidValue(o.denoiser);
    // 0 saves the accumulated image without a denoiser pass; the others
    // name the denoiser type.
    job->denoise = kind != 0;
    if (kind != 0) job->denoiserType = kind;
  }
  // The same pairing for the on/off options; -antiFlicker is the one whose field has a different
  // name, temporal.
  for (auto [opt, field] : {std::pair{&o.autoExposure, &job->autoExposure}, std::pair{&o.antiFlicker, &job->temporal},
                            std::pair{&o.lightCache, &job->lightCache}, std::pair{&o.motionBlur, &job->motionBlur},
                            std::pair{&o.pngAlpha, &job->pngAlpha}}) {
    if (!parser.isSet(*opt)) continue;
    const std::optional<bool> value = boolValue(parser.value(*opt));
    if (!value) return error.invalidValue(*opt);
    *field = *value;
  }
  if (parser.isSet(o.frameRange)) {
    if (!normalizeFrameRangeText(*job, parser.value(o.frameRange))) return error.invalidValue(o.frameRange);
    // Must follow the range check, since firstFrame is read only once the range text has been
    // accepted.
    job->currentFrame = job->firstFrame;
  }
  // Reached only when every render option was valid, so a bad value leaves no half-filled job in
  // the queue.
  target.addTask(std::move(job));
  return std::nullopt;
}

}  // namespace

// Starts at index 1 to leave out the program name. The arguments pellorn, -s and "my scene.x" give
// -s "my scene.x", with quotes around the last because of its blank. Quotes already inside an
// argument are not escaped, so the text is for looking at, not for splitting again.
QString commandLineText(const QStringList& arguments) {
  QStringList parts;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    parts << (argument.contains(QLatin1Char(' ')) ? QLatin1Char('"') + argument + QLatin1Char('"') : argument);
  }
  return parts.join(QLatin1Char(' '));
}

// Kept by hand and independent of the Options table, so a change to an option's name or range has
// to be repeated here.
QByteArray usageText(bool consoleMode) {
  const QByteArray program = consoleMode ? "pellorn_console" : "pellorn";
  QByteArray text = "Usage: " + program + " <scenefile> OR " + program + " [arguments...]\n";
  for (const char* line : {
           "  General:",
           "    -help (-h)                         This message",
           "    -version (-v)                      Print version and exit",
           "    -quiet (-q)                        Do not print progress updates",
           "    -skipHome                          Skip home window and directly open main window",
           "    -debugLogFile (-dLog)              Debug log file (default location is in ~/.local/share/Morvo)",
           "    -linkPort=<integer> (-lp)          Set live link port (legacy DR version 1)",
           "    -linkPort2=<integer> (-lp2)        Set live link v2 port (future DR version 2)",
           "    -commandPort=<integer> (-cp)       Set live link side channel port",
           "    -sceneFile=<filename> (-s)         Load given scene file",
           "    -configFile=<filename> (-conf)     Load .pellorn file with changes",
           "    -camera=<name> (-cam)              Set camera to render",
           "    -sceneStateName=<name> (-ssName)   Set scene state to render",
           "",
           "  Offline rendering:",
           "    -headless                          Run without a window",
           "    -outputFile=<filename>             Render to this image file, then go on or close (-autoClose)",
           "    -outputWidth=<integer>             Output width in pixels",
           "    -outputHeight=<integer>            Output height in pixels",
           "    -frameRange=<list>                 Frames to render, such as 1-3,5",
           "    -samples=<integer>                 Samples per frame",
           "    -noiseThreshold=<float>            Noise threshold",
           "    -denoiser=<integer>                Denoiser kind (1 to 6; 0 for none)",
           "    -autoExposure=<bool>, -antiFlicker=<bool>, -lightCache=<bool>, -motionBlur=<bool>, -pngAlpha=<bool>",
           "    -autoClose                         Close the program after the render",
           "",
           "  Devices (GPUs):",
           "    -deviceList (-dl)              Print list of devices available for rendering.",
           "    -device=<integer> (-d)         Use device at given index in the list. Can be passed multiple times.",
       }) {
    text += line;
    text += '\n';
  }
  return text;
}

// Compares whole arguments and exact case: "-headless" and "--headless" match, "-Headless" and
// "-headless=1" do not. Index 0, the program name, is skipped.
bool commandLineAsksHeadless(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-headless") == 0 || std::strcmp(argv[i], "--headless") == 0) return true;
  return false;
}

CommandLineResult parseCommandLine(const QStringList& arguments, CommandLineTarget& target) {
  AppProps& props = target.appProps();
  const bool console = target.consoleMode();
  // Done before the early returns, so a console run without arguments skips the home screen too.
  if (console) props.setSkipHomeScreen(true);

  const QString text = commandLineText(arguments);
  if (text.isEmpty()) return CommandLineGoOn;

  // A command line that is one existing path opens it as the scene.
  const QString unquoted =
      text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')) ? text.mid(1, text.size() - 2)
                                                                                                : QString();
  // The joined text is tried as it is, then without its outer quotes. A path with a blank passed
  // as one argument arrives quoted and matches the second test; the same path split into two
  // arguments at a single blank is joined again and matches the first.
  if (QFileInfo::exists(text) || (!unquoted.isEmpty() && QFileInfo::exists(unquoted))) {
    target.addTask(std::make_shared<LoadSceneTaskInfo>(unquoted.isEmpty() ? text : unquoted));
    props.setSkipHomeScreen(true);
    return CommandLineGoOn;
  }

  const Options o;
  QCommandLineParser parser;
  // Makes "-dl" the single option dl. In the parser's default mode it would be read as the two
  // short options d and l.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  o.addTo(parser, props.dalmoEnabled());
  const Errors error{target};
  if (!parser.parse(arguments)) {
    // The returned value is dropped here because the usage text must still be printed before
    // leaving.
    error(parser.errorText());
    target.print(usageText(console));
    return CommandLineError;
  }

  // A console run ends after printing, so help wins over version and version over the device list.
  // A windowed run prints each one asked for and goes on.
  if (parser.isSet(o.help)) {
    target.print(usageText(console));
    if (console) return CommandLineInfoOnly;
  }
  if (parser.isSet(o.version)) {
    target.print(versionText().toUtf8() + "\n");
    if (console) return CommandLineInfoOnly;
  }
  if (parser.isSet(o.deviceList)) {
    target.printDeviceList();
    if (console) return CommandLineInfoOnly;
  }
  // May be given several times, and the order is kept: -device=2 -device=0 selects 2, then 0. A
  // value that is not an integer of 0 or more is skipped without an error.
  for (const QString& value : parser.values(o.device)) {
    bool ok = false;
    const int index = value.toInt(&ok, 10);
    if (ok && index >= 0) target.selectDevice(index);
  }
  if (!parser.isSet(o.quiet)) props.setConsoleStatusEnabled(true);
  if (parser.isSet(o.skipHome)) props.setSkipHomeScreen(true);

  for (auto [opt, setter] : {std::pair{&o.linkPort, &AppProps::setLiveLinkPortOverride},
                             std::pair{&o.linkPort2, &AppProps::setLiveLink2PortOverride},
                             std::pair{&o.commandPort, &AppProps::setCommandPortOverride}}) {
    // Stored as overrides, apart from the saved ports that the conflict check falls back on.
    if (!parser.isSet(*opt)) continue;
    const std::optional<int> port = positiveInt(parser.value(*opt));
    if (!port) return error.invalidValue(*opt);
    (props.*setter)(*port);
  }
  // An override of 0 means none was given, which works because positiveInt refuses 0.
  const auto effective = [](int override, int stored) { return override != 0 ? override : stored; };
  const int v1 = effective(props.liveLinkPortOverride(), props.liveLinkPort());
  const int v2 = effective(props.liveLink2PortOverride(), props.liveLink2Port());
  const int command = effective(props.commandPortOverride(), props.commandPort());
  // Compares the ports that will be in effect, so one option can clash with a saved value: with
  // 5001 saved for link v2, -linkPort=5001 alone is an error.
  if (v1 == v2 || v1 == command || v2 == command)
    return error(QStringLiteral("ERROR: Conflicting ports specified: live link v1 @%1, live link v2 @%2, command @%3")
                     .arg(v1)
                     .arg(v2)
                     .arg(command));

  if (parser.isSet(o.sceneFile)) {
    const QString path = parser.value(o.sceneFile);
    // Checked at once so that a wrong path is reported here, not when the queued task runs.
    if (!QFileInfo::exists(path)) return error(QStringLiteral("ERROR: File does not exist: '%1'").arg(path));
    if (QFileInfo(path).isDir()) return error(QStringLiteral("ERROR: A folder is not a scene file: '%1'").arg(path));
    target.addTask(std::make_shared<LoadSceneTaskInfo>(path));
    props.setSkipHomeScreen(true);
  }
  if (parser.isSet(o.configFile)) {
    const QString path = parser.value(o.configFile);
    if (!QFileInfo::exists(path)) return error(QStringLiteral("ERROR: File does not exist: '%1'").arg(path));
    target.addTask(std::make_shared<LoadConfigTaskInfo>(path));
  }
  if (parser.isSet(o.camera)) {
    const QString name = parser.value(o.camera);
    // Only an empty name is refused; whether the scene has such a camera is not checked at this
    // point.
    if (name.isEmpty()) return error(QStringLiteral("ERROR: No camera name given for '--%1'").arg(o.camera.names().first()));
    target.addTask(std::make_shared<SetCameraTaskInfo>(name));
  }
  if (parser.isSet(o.sceneStateName)) {
    const QString name = parser.value(o.sceneStateName);
    if (name.isEmpty())
      return error(QStringLiteral("ERROR: No scene state name given for '--%1'").arg(o.sceneStateName.names().first()));
    target.addTask(std::make_shared<SetSceneStateTaskInfo>(name));
  }
  if (parser.isSet(o.camTrack)) props.setIsCameraTrackingEnabled(true);
  // Implies -camTrack, so giving this option alone is enough.
  if (parser.isSet(o.camTrackStart)) {
    props.setIsCameraTrackingEnabled(true);
    props.setCameraTrackingImmediateStart(true);
  }
  // The session options were registered under this same condition, so they may be queried only
  // inside this block.
  if (props.dalmoEnabled()) {
    if (parser.isSet(o.dalmoConfig)) {
      const QString path = parser.value(o.dalmoConfig);
      const QString name = o.dalmoConfig.names().first();
      if (path.isEmpty()) return error(QStringLiteral("ERROR: No file set for '--%1'").arg(name));
      // Loaded immediately rather than queued, so a bad file stops the start before a session join
      // is queued.
      if (!target.loadDalmoPinImage(path)) return error(QStringLiteral("ERROR: Invalid file for '--%1'").arg(name));
    }
    if (parser.isSet(o.joinDalmoSession)) {
      const QString address = parser.value(o.joinDalmoSession);
      if (address.isEmpty())
        return error(
            QStringLiteral("ERROR: No join session url set for '--%1'").arg(o.joinDalmoSession.names().first()));
      auto join = std::make_shared<JoinDalmoSessionTaskInfo>();
      join->address = address;
      // An option that was not given yields an empty string, so a missing and an empty nickname
      // both take the fallback.
      const QString nickname = parser.value(o.dalmoNickName);
      join->nickname = nickname.isEmpty() ? QStringLiteral("Nickname_NA") : nickname;
      if (parser.isSet(o.dalmoAvatarColor)) {
        // Empty parts are kept and count as 0: "255,,0" has three parts and becomes 255, 0, 0.
        // With any other number of parts the record keeps its default colour.
        const QStringList rgb = parser.value(o.dalmoAvatarColor).split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (rgb.size() == 3) join->avatarColor = QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt());
      }
      if (parser.isSet(o.dalmoInstanceID)) join->instanceId = parser.value(o.dalmoInstanceID);
      target.addTask(std::move(join));
    }
  }

  // Must come before queueOfflineRender, which may turn the flag on for -autoClose; set
  // afterwards, it would erase that choice in a windowed run.
  props.setSnapshotAutoClose(console);
  if (std::optional<CommandLineResult> failed = queueOfflineRender(parser, o, error, target)) return *failed;

  if (parser.isSet(o.featureTestMode)) {
    props.setFeatureTestMode(true);
    props.setSkipHomeScreen(true);
  }
  if (parser.isSet(o.forceHDRSupport)) target.setForceHdrSupport();
  // Left until no error can follow, so a refused command line does not move the log. An unwritable
  // path does not stop the start.
  if (parser.isSet(o.debugLogFile)) target.retargetLogFile(parser.value(o.debugLogFile));
  return CommandLineGoOn;
}
