// The graphic window: shows the frames the display surface presents, scaled to the largest
// size that keeps the 4:3 aspect (nearest-neighbour when enlarged, smoothed when made smaller),
// and delivers key and mouse events to the run. Mouse positions are reported in the 640x480
// image's own pixels. Where the window goes, and whether a hide asked for by the run takes
// effect, is the app's to say.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "runtime/vm/host.h"

namespace zelk {

class GraphicWindow final : public QWidget, public IGraphicWindow {
  Q_OBJECT
 public:
  explicit GraphicWindow(QWidget* parent = nullptr);

  // IGraphicWindow, called by the run.
  void Show() override;
  void Hide() override;
  void Present(const cScreen& screen) override;

  // The region of the window the image fills.
  QRect ImageRect() const;
  // A point of the window in image pixels, kept inside the image.
  QPoint ToImage(QPointF windowPoint) const;
  // The last presented frame (what the window shows).
  const QImage& Frame() const { return frame_; }
  int64_t PresentedFrames() const { return presented_; }

  // Whether the window still shows the last frame of a run that has ended (see keepOnHide).
  bool KeepsLastFrame() const { return lastFrameKept_; }
  // Hides the window if it shows such a frame.
  void HideKeptFrame();

  // Called before the run shows the window while it is hidden: the app places it.
  std::function<void()> onShowing;
  // Asked when the run hides the window: true keeps it in view with its last frame.
  std::function<bool()> keepOnHide;
  std::function<void(QKeyEvent*)> onKeyDown;
  std::function<void(QKeyEvent*)> onKeyUp;
  std::function<void(int x, int y, uint8_t state)> onMouseMove;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ReportMouse(QMouseEvent* event);

  QImage frame_;
  int64_t presented_ = 0;
  bool doubleClickHeld_ = false;  // from a double click until its button is released
  bool lastFrameKept_ = false;
};

}  // namespace zelk
