// The main window's " Color " group box, drawn the classic way whatever the widget style does:
// the frame's top line runs through the middle of the title, which is drawn over the line on the
// window's background, so the box is only a title line taller than its frame. The styles of
// Linux desktops put the title above the frame instead, which in the box's fixed 30 pixels puts
// the frame's top line through the radio buttons.
#pragma once

#include <QGroupBox>

namespace zelk {

class ColourGroupBox final : public QGroupBox {
  Q_OBJECT
 public:
  // The title starts this far from the box's left edge, past the frame's rounded corner.
  static constexpr int kTitleLeft = 6;

  ColourGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

  // Where the title is drawn and where the frame runs, in the box's coordinates.
  QRect TitleRect() const;
  QRect FrameRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace zelk
