/*
 * Turns a typed frame list into a job's sorted runs, steps the job through them, and builds the
 * file names for sequence images and quick saves. normalizeFrameRangeText marks the frames in a
 * table of flags, which sorts them and merges duplicates, and writes the job only once the whole
 * text has parsed. advanceToNextFrame later reads the stored text again with the same parsePart
 * and relies on its ascending order. The naming functions work on the text alone and touch no
 * files.
 */
#include "app/timeline/frame_list.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>
#include <vector>

#include "kldx/render_log.h"
#include "app/shell_text.h"

namespace {

// A part "c" or "c-d" of a frame list; the dash counts only after the first
// character, so "-3" is a (negative) number, not a range.
struct FramePart {
  bool ok = false;
  bool range = false;
  int first = 0;
  int last = 0;
};

FramePart parsePart(const QString& part) {
  FramePart result;
  const qsizetype dash = part.indexOf(QLatin1Char('-'), 1);
  bool okFirst = false;
  bool okLast = true;
  if (dash > 0) {
    result.range = true;
    result.first = part.left(dash).toInt(&okFirst, 10);
    result.last = part.mid(dash + 1).toInt(&okLast, 10);
  } else {
    result.first = result.last = part.toInt(&okFirst, 10);
  }
  result.ok = okFirst && okLast;
  return result;
}

}  // namespace

bool normalizeFrameRangeText(OfflineRenderTaskInfo& job, const QString& text) {
  QString compact = text;
  compact.remove(QRegularExpression(QStringLiteral("\\s")));
  std::vector<bool> marked;
  for (const QString& part : compact.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
    FramePart frames = parsePart(part);
    if (!frames.ok || frames.first < 0 || frames.last < 0) return false;
    // A reversed range is accepted: "7-3" marks 3 to 7.
    if (frames.last < frames.first) std::swap(frames.first, frames.last);
    // Has to come before the resize, which would otherwise allocate flags for the mistyped number.
    if (frames.last > maxFrameNumber) return false;
    if (marked.size() <= static_cast<size_t>(frames.last)) marked.resize(static_cast<size_t>(frames.last) + 1);
    for (int frame = frames.first; frame <= frames.last; ++frame) marked[static_cast<size_t>(frame)] = true;
  }

  // With "9,1-3,2" the flags give the runs "1-3" and "9", so firstFrame is 1, endFrame 9 and
  // frameCount 4.
  QStringList runs;
  int count = 0;
  int first = -1;
  int end = 0;
  for (size_t frame = 0; frame < marked.size(); ++frame) {
    if (!marked[frame]) continue;
    size_t last = frame;
    while (last + 1 < marked.size() && marked[last + 1]) ++last;
    const int a = static_cast<int>(frame);
    const int b = static_cast<int>(last);
    runs << (a == b ? QString::number(a) : QStringLiteral("%1-%2").arg(a).arg(b));
    if (first < 0) first = a;
    end = b;
    count += b - a + 1;
    // The loop's own increment then steps past the run just written.
    frame = last;
  }
  job.firstFrame = first < 0 ? 0 : first;
  job.endFrame = end;
  job.frameCount = count;
  job.frameStep = 1;
  job.frameList = runs.join(QLatin1Char(','));
  return true;
}

// Looks for the first run that holds the next number or lies wholly ahead: with "1-3,7", frame 2
// goes to 3 and 3 goes to 7. After the last run currentFrame stays, while frameIndex still grows
// and the result is true. An empty list steps by frameStep.
bool OfflineRenderTaskInfo::advanceToNextFrame() {
  if (frameList.isEmpty()) {
    currentFrame += frameStep;
    frameIndex += 1;
    return true;
  }
  const int e = currentFrame;
  for (const QString& part : frameList.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
    const FramePart frames = parsePart(part);
    if (!frames.ok || (frames.range && frames.last < frames.first)) {
      kldx::logError(frames.range ? "Failed to process frame list range string '%s'"
                                  : "Failed to process frame list string '%s'",
                     part.toLatin1().constData());
      currentFrame = endFrame;
      return false;
    }
    if (e + 1 >= frames.first && e + 1 <= frames.last) {
      currentFrame = e + 1;
      break;
    }
    if (e < frames.first) {
      currentFrame = frames.first;
      break;
    }
  }
  frameIndex += 1;
  return true;
}

KUtils::CharString sequenceFrameFileName(const KUtils::CharString& name, int frame, bool multiFile) {
  const QString path = qStringOf(name);
  if (multiFile || path.endsWith(QLatin1String(".exr"), Qt::CaseInsensitive)) return name;
  const qsizetype fileStart = path.lastIndexOf(QLatin1Char('/')) + 1;
  qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot in a folder name is no extension: "a.b/shot" with frame 12 becomes "a.b/shot.00012".
  if (dot < fileStart) dot = path.size();
  const QString numbered =
      path.left(dot) + QStringLiteral(".%1").arg(frame, 5, 10, QLatin1Char('0')) + path.mid(dot);
  return charStringOf(numbered);
}

QString quickSaveFileName(const QString& sceneFile, const QDateTime& time) {
  QString base = sceneFile;
  for (const char* extension : {".klscene", ".kldx", ".pellorn", ".usd", ".usdc", ".usda", ".usdz"}) {
    // At most one extension is cut. "x.usda" does not end in ".usd", so the order of the list does
    // not matter.
    if (base.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) {
      base.chop(static_cast<qsizetype>(std::strlen(extension)));
      break;
    }
  }
  return base + time.toString(QStringLiteral("_yy-MM-dd_HH-mm-ss-zzz")) + QStringLiteral(".png");
}
