/*
 * A top-level window showing a list of text lines in a read-only, non-wrapping, fixed-width view.
 * SetLine, AppendLine and Clear change the stored lines and record the lowest changed line. A
 * single-shot timer then calls Sync, which rewrites the view from that line on in one edit, so
 * many changes within the interval cost one update. After the edit the view goes on following the
 * end only if it was scrolled to the bottom beforehand. Key presses and releases on the view go to
 * optional callbacks before the view's own handling.
 */
#include "runtime/shell/text_window.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zelk {

// The callback sees every key even though the view is read-only; the view's own key handling still
// runs afterwards.
void OutputView::keyPressEvent(QKeyEvent* event) {
  if (onKeyDown) onKeyDown(event);
  QPlainTextEdit::keyPressEvent(event);
}

void OutputView::keyReleaseEvent(QKeyEvent* event) {
  if (onKeyUp) onKeyUp(event);
  QPlainTextEdit::keyReleaseEvent(event);
}

TextWindow::TextWindow(QWidget* parent) : QWidget(parent, Qt::Window), output_(new OutputView(this)) {
  setWindowTitle("Zelk Text Window");
  setGeometry(8, 158, 338, 353);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(output_);
  output_->setReadOnly(true);
  output_->setLineWrapMode(QPlainTextEdit::NoWrap);
  output_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  output_->setUndoRedoEnabled(false);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(13);
  output_->setFont(font);
  // Changed starts the timer only when it is idle, so later changes never postpone the sync: it
  // comes at most kSyncIntervalMs after the first unsynced change.
  syncTimer_.setSingleShot(true);
  syncTimer_.setInterval(kSyncIntervalMs);
  connect(&syncTimer_, &QTimer::timeout, this, &TextWindow::Sync);
}

// Measures a run of 'M's in the view's font, then adds the document margins, the frame, the
// always-shown scroll bar and one pixel for the cursor. Only the fractional text-and-margin sum is
// rounded up.
int TextWindow::WidthForColumns(int columns) const {
  const QFontMetricsF metrics(output_->font());
  const double text = metrics.horizontalAdvance(QString(columns, QLatin1Char('M')));
  // The document's margins on both sides, the view's frame, the vertical scroll bar (always
  // shown) and one pixel for the cursor at the end of a full line.
  const double margins = 2 * output_->document()->documentMargin();
  const int frame = 2 * output_->frameWidth();
  const int bar = output_->verticalScrollBar()->sizeHint().width();
  return static_cast<int>(std::ceil(text + margins)) + frame + bar + 1;
}

void TextWindow::SetLine(int index, std::string_view text) {
  if (index < 0) return;
  const size_t i = static_cast<size_t>(index);
  if (i >= lines_.size()) lines_.resize(i + 1);
  lines_[i].assign(text);
  Changed(i);
}

void TextWindow::AppendLine(std::string_view text) {
  lines_.emplace_back(text);
  Changed(lines_.size() - 1);
}

void TextWindow::Clear() {
  lines_.clear();
  Changed(0);
}

// Keeps the lowest changed line; SIZE_MAX means nothing is pending.
void TextWindow::Changed(size_t fromLine) {
  dirtyFrom_ = std::min(dirtyFrom_, fromLine);
  if (!syncTimer_.isActive()) syncTimer_.start();
}

void TextWindow::Sync() {
  // Stops the timer in case Sync is called directly while it is pending.
  syncTimer_.stop();
  if (dirtyFrom_ == SIZE_MAX) return;
  QScrollBar* bar = output_->verticalScrollBar();
  // Taken before the edit, which moves the scroll bar's maximum.
  const bool atEnd = bar->value() >= bar->maximum();
  // Lines from `from` on are replaced: delete them from the view (with the line break before
  // them), then insert the channel's lines from there as one text.
  const size_t from = std::min({dirtyFrom_, shownLines_, lines_.size()});
  QTextDocument* document = output_->document();
  QTextCursor cursor(document);
  // Replacing from the first line covers the whole document.
  if (from == 0) {
    cursor.setPosition(0);
  } else {
    // Anchors at the end of line from-1, before its line break, so that break is deleted too. With
    // from = 3 the replacement text is "\nL3\nL4...".
    QTextBlock previous = document->findBlockByNumber(static_cast<int>(from - 1));
    cursor.setPosition(previous.position() + previous.length() - 1);
  }
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  std::string text;
  for (size_t i = from; i < lines_.size(); ++i) {
    // A break before the first inserted line when from > 0 restores the one deleted with the old
    // lines.
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  cursor.insertText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  // An empty document still holds one block, so it counts as one shown line. This keeps
  // findBlockByNumber(from - 1) within the document.
  shownLines_ = std::max<size_t>(lines_.size(), 1);
  dirtyFrom_ = SIZE_MAX;
  // Scrolls back to the bottom only if the view was there before the edit.
  if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace zelk
