#pragma once
// Frame lists of offline sequences ("1-3,5,7-9") and the names of the image
// files that sequences and quick saves write.

#include <QString>

#include "app/startup/task_info.h"
#include "kutils/strings/charstring.h"

// The largest frame number a frame list may name: the list is expanded into
// one flag per frame, so a mistyped huge number must not exhaust memory.
inline constexpr int maxFrameNumber = 1'000'000;

// Parses a frame-list text (blanks ignored; parts "n" or "a-b", joined by
// ",") into the job's firstFrame, endFrame, frameCount, frameStep and
// frameList (normalised: ascending runs). False, with the job unchanged, for
// an empty part, a negative number, a number above maxFrameNumber or text
// that is not a number.
bool normalizeFrameRangeText(OfflineRenderTaskInfo& job, const QString& text);

// The file name of one frame of a sequence: the frame number, five digits
// zero-padded, before the extension (split at the file name's last dot;
// appended when there is none). EXR files, which carry the frame themselves,
// and multi-file saving keep the name.
KUtils::CharString sequenceFrameFileName(const KUtils::CharString& name, int frame, bool multiFile);

class QDateTime;

// The name of a quick save beside the scene: the scene file without a scene
// extension, "_yy-MM-dd_HH-mm-ss-zzz" of `time`, ".png".
QString quickSaveFileName(const QString& sceneFile, const QDateTime& time);
