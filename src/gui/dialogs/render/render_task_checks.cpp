// The checks a render setup passes before it becomes a queue entry, the
// rule by which two entries write the same output, and the names of an
// entry's output files.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

#include "gui/dialogs/render/render_start_dialog.h"
#include "kutils/files/path_text.h"

namespace {

// Paths that name the same file give the same key.
QByteArray outputKey(const QString& fileName) {
  // Only the ASCII letters A to Z are folded after normalizing, so the bytes of multi-byte UTF-8
  // characters stay as they are. "Out/Render.PNG" and "out/render.png" therefore get one key.
  const KUtils::CharString normal = KUtils::normalizePath(fileName.toUtf8().constData());
  QByteArray key(normal.ptr() ? normal.ptr() : "");
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return key;
}

QByteArray outputKey(const KUtils::CharString& fileName) {
  return outputKey(QString::fromUtf8(fileName.ptr() ? fileName.ptr() : ""));
}

// The endings carry their dot, so "Shot.PNG" matches ".png" while a file called just "png" does
// not.
bool endsWithAny(const QString& name, std::initializer_list<const char*> endings) {
  for (const char* ending : endings)
    if (name.endsWith(QLatin1String(ending), Qt::CaseInsensitive)) return true;
  return false;
}

// Whether the first bytes of `path` are those of a file of its extension's
// format.
bool holdsFormatOfExtension(const QString& path) {
  QFile file(path);
  // A file that cannot be opened counts as not matching, so outputRefusal turns down an existing
  // file it cannot read.
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Twelve bytes cover the longest comparison below. A shorter file yields a shorter array, which
  // simply fails to match.
  const QByteArray head = file.read(12);
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("png")) return head.startsWith("\x89PNG\r\n\x1a\n");
  if (suffix == QLatin1String("exr")) return head.startsWith("\x76\x2f\x31\x01");
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return head.startsWith("\xff\xd8\xff");
  // An MP4 file begins with a four-byte box size, so its type text is looked for at offset 4.
  if (suffix == QLatin1String("mp4")) return head.mid(4, 4) == "ftyp";
  if (suffix == QLatin1String("mkv")) return head.startsWith("\x1a\x45\xdf\xa3");
  return false;
}

// Returns the first reason that applies, or an empty text when the path passes; the tests run from
// the name alone to the file's contents.
QString outputRefusal(const QString& path, std::initializer_list<const char*> extensions, const QString& kinds) {
  if (!endsWithAny(path, extensions)) return QObject::tr("not %1 file name").arg(kinds);
  const QFileInfo file(path);
  // Tested apart from exists(), which follows links: a link whose target is gone reports as not
  // existing and would otherwise pass the last test.
  if (file.isSymLink()) return QObject::tr("a link");
  const QFileInfo folder(file.absolutePath());
  if (!folder.isDir()) return QObject::tr("its folder does not exist");
  if (folder.isSymLink()) return QObject::tr("its folder is a link");
  // A path where nothing exists yet passes. An existing folder fails on isFile before its contents
  // are looked at.
  if (file.exists() && (!file.isFile() || !holdsFormatOfExtension(path)))
    return QObject::tr("names an existing file that is not such an image or video");
  return {};
}

}  // namespace

// The image is judged before the video, so when both are refused only the image's reason is
// returned. A name of zero length is skipped.
QString queuedOutputRefusal(const OfflineRenderTaskInfo& task) {
  const auto text = [](const KUtils::CharString& value) { return QString::fromUtf8(value.ptr() ? value.ptr() : ""); };
  if (task.outputFile.length() > 0) {
    const QString path = text(task.outputFile);
    if (const QString why = outputRefusal(path, {".png", ".exr", ".jpg", ".jpeg"}, QObject::tr("an image"));
        !why.isEmpty())
      return QStringLiteral("output_file \"%1\": %2").arg(path, why);
  }
  if (task.outputVideoFile.length() > 0) {
    const QString path = text(task.outputVideoFile);
    if (const QString why = outputRefusal(path, {".mp4", ".mkv"}, QObject::tr("a video")); !why.isEmpty())
      return QStringLiteral("output_video_file \"%1\": %2").arg(path, why);
  }
  return {};
}

QString cameraSuffixedName(const QString& name, const QString& cameraName) {
  // Besides ".jpeg", the extension is taken to be a dot and three letters, so `name` must already
  // end in one. "shot.jpeg" with camera "Cam:1" splits at 5 and becomes "shot_Cam_1.jpeg".
  const int extension = name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive) ? 5 : 4;
  QString suffix = cameraName;
  for (QChar& c : suffix)
    if (c.isSpace() || QStringLiteral("<>:\"/\\|?*").contains(c)) c = QLatin1Char('_');
  return name.left(name.size() - extension) + QLatin1Char('_') + suffix + name.right(extension);
}

// Completes the name in the output field, asks what has to be asked and writes the accepted name
// back. On false the field keeps its text, and the user has either declined or seen an error.
bool TirselRenderStartDialog::checkOutputFile(const std::shared_ptr<RenderTaskUiData>& entry, int outputTypes,
                                              int firstFrame, int lastFrame) {
  QString name = outputFileEdit->text();
  // Once a name was accepted with the flag set, the extension, folder and overwrite steps are
  // skipped for as long as no other queue entry conflicts with it.
  if (outputNameFromBrowse && !hasOutputConflict(entry, name, firstFrame, lastFrame)) return true;
  bool chosen = false;
  // The image bit wins over the video bits: with types 1 + 4 = 5 the name is completed as an image
  // name.
  if (outputTypes & kOutputImage) {
    if (name.isEmpty()) {
      name = services.chooseImageOutputFile();
      chosen = true;
    } else if (!endsWithAny(name, {".png", ".exr", ".jpg", ".jpeg"})) {
      name += QLatin1String(".png");
    }
  } else if (name.isEmpty()) {
    name = services.chooseVideoOutputFile(outputTypes);
    chosen = true;
  } else if (outputTypes & kOutputMkv) {
    if (!endsWithAny(name, {".mkv"})) name += QLatin1String(".mkv");
  } else if (!endsWithAny(name, {".mp4"})) {
    name += QLatin1String(".mp4");
  }
  // Still empty here means the file chooser returned no name, which ends the check without a
  // message.
  if (name.isEmpty()) return false;
  const QDir folder = QFileInfo(name).absoluteDir();
  if (!folder.exists()) {
    if (!askYes(tr("Create folder?"), tr("Output folder does not exist. Create it?"))) return false;
    if (!QDir().mkpath(folder.absolutePath())) {
      showError(tr("Error"), tr("Failed to create folder. Aborting.\n\nTry creating it manually and submit again."));
      return false;
    }
  }
  // Compared only after the extension is added, because "shot" and "shot.png" have different keys
  // and the clash would be missed.
  if (hasOutputConflict(entry, name, firstFrame, lastFrame)) {
    showError(tr("Error"), tr("Render queue contains the same output filename%1\n\nChange the filename and try again.")
                               .arg(firstFrame < lastFrame ? tr("\nand the frame range overlaps.") : QStringLiteral(".")));
    return false;
  }
  // A name that came from the file chooser is not asked about again here; one typed or proposed
  // is.
  if (!chosen && QFileInfo::exists(name) &&
      !askYes(tr("Overwrite file?"), tr("Output file already exists. Overwrite?")))
    return false;
  outputNameFromBrowse = true;
  setOutputFileName(name);
  return true;
}

// `entry` is skipped by pointer, so an entry being overwritten does not clash with itself; null
// compares against the whole active queue. Each queued entry must have its renderTask set.
bool TirselRenderStartDialog::hasOutputConflict(const std::shared_ptr<RenderTaskUiData>& entry,
                                                const QString& fileName, int first, int last) const {
  const QByteArray key = outputKey(fileName);
  for (const std::shared_ptr<RenderTaskUiData>& other : *activeQueue) {
    if (other == entry) continue;
    const OfflineRenderTaskInfo& task = *other->renderTask;
    if (task.outputFile.length() > 0 && outputKey(task.outputFile) == key) {
      // Two stills with one name always clash, and two sequences only when their inclusive ranges
      // meet: 0-100 and 100-200 clash, 0-100 and 101-200 do not. A still and a sequence do not
      // clash through the image name.
      if (first == last && task.firstFrame == task.endFrame) return true;
      if (first < last && task.firstFrame < task.endFrame && last >= task.firstFrame && task.endFrame >= first)
        return true;
    }
    // A video name clashes whatever the frame ranges are.
    if (task.outputVideoFile.length() > 0 && outputKey(task.outputVideoFile) == key) return true;
  }
  return false;
}

// Passes when elements go to separate files, are switched off or none is selected; otherwise the
// name in the output field must end in "exr".
bool TirselRenderStartDialog::checkMultiElementFormat() {
  if (separateFilesCheck->isChecked() || !renderElementsCheck->isChecked() || renderElementFlags == 0) return true;
  if (QFileInfo(outputFileEdit->text()).suffix().toLower() == QLatin1String("exr")) return true;
  showError(tr("Error"), tr("Can't save multiple elements to the same file if the format is not EXR.\nCheck '%1' or "
                            "switch to EXR.")
                             .arg(separateFilesCheck->text()));
  return false;
}

// Counts up from the number at the end of the current name: "shot_7.png" leads to "shot_8.png",
// and "shot.png" to "shot_2.png".
void TirselRenderStartDialog::proposeNextOutputName(const OfflineRenderTaskInfo& task) {
  const QString name = outputFileEdit->text();
  const QString suffix = QFileInfo(name).suffix();
  const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
  QString base = name.left(name.size() - extension.size());
  int counter = 2;
  static const QRegularExpression numbered(QStringLiteral("_(\\d+)$"));
  // A match at position 0 is left alone, since cutting it would leave an empty base: "_5.png" goes
  // on to "_5_2.png".
  if (const QRegularExpressionMatch match = numbered.match(base); match.hasMatch() && match.capturedStart() != 0) {
    counter = match.captured(1).toInt() + 1;
    base.truncate(match.capturedStart());
  }
  for (;; ++counter) {
    const QString candidate = base + QStringLiteral("_%1").arg(counter) + extension;
    // Null is passed so that the entry just appended counts too. The name must be free both on
    // disk and in the queue, whose outputs may not be written yet.
    if (!QFileInfo::exists(candidate) && !hasOutputConflict(nullptr, candidate, task.firstFrame, task.endFrame)) {
      setOutputFileName(candidate);
      return;
    }
  }
}
