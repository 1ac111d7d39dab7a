/*
 * Keeps the whole caption apart from the cut one on show, and puts drags and drops through one
 * shared test whose empty result means refusal.
 */
#include "gui/widgets/files/filename_label.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QResizeEvent>
#include <QUrl>

TirselFilenameLabel::TirselFilenameLabel() { setAcceptDrops(true); }

void TirselFilenameLabel::setFileText(const QString& text, const QString& toolTip) {
  fullText = text;
  setToolTip(toolTip);
  showFitted();
}

void TirselFilenameLabel::resizeEvent(QResizeEvent* event) {
  TirselClickableLabel::resizeEvent(event);
  showFitted();
}

void TirselFilenameLabel::showFitted() {
  // Cuts from fullText, not from text(): a caption once shortened could not grow back when the
  // label widens.
  setText(fontMetrics().elidedText(fullText, Qt::ElideRight, contentsRect().width()));
}

QString TirselFilenameLabel::acceptedFile(const QMimeData* data) const {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  const QFileInfo file(urls.front().toLocalFile());
  if (acceptedExtensions.isEmpty()) return file.absoluteFilePath();
  // Only the part after the last dot counts: "a.tar.gz" is matched as "gz". With a list set, a
  // file without a suffix is refused.
  const QString suffix = file.suffix();
  return !suffix.isEmpty() && acceptedExtensions.contains(suffix, Qt::CaseInsensitive) ? file.absoluteFilePath()
                                                                                       : QString();
}

void TirselFilenameLabel::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptedFile(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void TirselFilenameLabel::dropEvent(QDropEvent* event) {
  // The drop is tested again because the path is needed here; the drag test kept nothing.
  const QString file = acceptedFile(event->mimeData());
  if (file.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  Q_EMIT fileDropped(file);
}
