// The text window: a read-only, unwrapped, fixed-pitch view of the text channel's lines. The
// channel writes into a line list held here (replace a line, append a line, clear); the view
// catches up with the list at most every kSyncIntervalMs, so a program that prints very many
// lines keeps the app responsive. The view follows the end while it is scrolled to the end.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "runtime/vm/host.h"

namespace zelk {

// The memo: key-down events go to the running program as well as to the view.
class OutputView final : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit OutputView(QWidget* parent) : QPlainTextEdit(parent) {}
  std::function<void(QKeyEvent*)> onKeyDown;
  std::function<void(QKeyEvent*)> onKeyUp;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
};

class TextWindow final : public QWidget, public ITextMemo {
  Q_OBJECT
 public:
  static constexpr int kSyncIntervalMs = 30;

  explicit TextWindow(QWidget* parent = nullptr);

  // ITextMemo, called by the text channel.
  int LineCount() const override { return static_cast<int>(lines_.size()); }
  void SetLine(int index, std::string_view text) override;
  void AppendLine(std::string_view text) override;
  void Clear() override;

  // Brings the view up to date now.
  void Sync();
  // The lines as the channel wrote them, and as the view shows them (after Sync, the same).
  const std::vector<std::string>& Lines() const { return lines_; }
  QString ShownText() const { return output_->toPlainText(); }
  OutputView* Output() const { return output_; }
  // The client width that shows `columns` characters of the view's font without scrolling.
  int WidthForColumns(int columns) const;

 private:
  void Changed(size_t fromLine);

  OutputView* output_;
  QTimer syncTimer_;
  std::vector<std::string> lines_{std::string()};
  size_t shownLines_ = 1;          // lines in the view (an empty view shows one empty line)
  size_t dirtyFrom_ = SIZE_MAX;    // the first line that changed since the last Sync
};

}  // namespace zelk
