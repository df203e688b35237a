/*
 * Keeps a copy of each frame the display surface presents, paints it into the largest centred 4:3
 * rectangle of the window, and passes key and mouse events to the callbacks the app sets. Present
 * copies the rows into frame_ and asks for a repaint; paintEvent draws frame_ into ImageRect, and
 * ToImage maps mouse positions back through the same rectangle. Show, Hide and HideKeptFrame share
 * lastFrameKept_, which only a vetoed Hide of a visible window sets.
 */
#include "runtime/shell/graphic_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "runtime/display/screen.h"
#include "runtime/shell/qt_keys.h"

namespace zelk {
namespace {

// Rows are copied byte for byte into an image of this format; any depth but 8 or 16 is taken as
// 32.
QImage::Format FormatOfDepth(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 8: return QImage::Format_Indexed8;
    case 16: return QImage::Format_RGB555;
    default: return QImage::Format_RGB32;
  }
}

}  // namespace

GraphicWindow::GraphicWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("Zelk Graphic Window");
  resize(cScreen::kWidth, cScreen::kHeight);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  frame_ = QImage(cScreen::kWidth, cScreen::kHeight, QImage::Format_RGB32);
  frame_.fill(Qt::black);
}

void GraphicWindow::Show() {
  // A show by the run means a new run draws here, so no ended run's frame is kept any more.
  lastFrameKept_ = false;
  if (isVisible()) return;
  if (onShowing) onShowing();
  show();
}

void GraphicWindow::Hide() {
  if (keepOnHide && keepOnHide()) {
    // The frame counts as kept only if the window is actually in view.
    lastFrameKept_ = isVisible();
    return;
  }
  lastFrameKept_ = false;
  hide();
}

void GraphicWindow::HideKeptFrame() {
  if (!lastFrameKept_) return;
  lastFrameKept_ = false;
  hide();
}

void GraphicWindow::Present(const cScreen& screen) {
  const uint8_t* bits = screen.Bits();
  // Without a bitmap the last frame stays shown.
  if (bits == nullptr) return;
  const QImage::Format format = FormatOfDepth(screen.BitsPerPixel());
  const int width = screen.Width(), height = screen.Height();
  if (frame_.format() != format || frame_.width() != width || frame_.height() != height)
    frame_ = QImage(width, height, format);
  // The surface clears its bitmap right after presenting, so the frame is kept here: one block
  // copy per row (the image's rows may be padded), no conversion of pixels.
  const qsizetype rowBytes = static_cast<qsizetype>(width) * screen.BitsPerPixel() / 8;
  for (int y = 0; y < height; ++y) std::memcpy(frame_.scanLine(y), bits + rowBytes * y, static_cast<size_t>(rowBytes));
  // Indexed pixels need the surface's 256 palette entries, rebuilt at every present.
  if (format == QImage::Format_Indexed8) {
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
      TRgb c = screen.PaletteEntry(i);
      colours[i] = qRgb(c.r, c.g, c.b);
    }
    frame_.setColorTable(colours);
  }
  ++presented_;
  update();
}

QRect GraphicWindow::ImageRect() const {
  const int w = width(), h = height();
  // The largest 4:3 rectangle inside the window, centred.
  int imageWidth = w, imageHeight = w * cScreen::kHeight / cScreen::kWidth;
  // With a 640x480 image, an 800x500 window first gets 800x600, too tall, so 666x500 at x 67.
  if (imageHeight > h) {
    imageHeight = h;
    imageWidth = h * cScreen::kWidth / cScreen::kHeight;
  }
  // At least 1 pixel each way, so ToImage never divides by zero in a collapsed window.
  return QRect((w - imageWidth) / 2, (h - imageHeight) / 2, std::max(imageWidth, 1), std::max(imageHeight, 1));
}

QPoint GraphicWindow::ToImage(QPointF windowPoint) const {
  const QRect r = ImageRect();
  const int x = static_cast<int>((windowPoint.x() - r.x()) * cScreen::kWidth / r.width());
  const int y = static_cast<int>((windowPoint.y() - r.y()) * cScreen::kHeight / r.height());
  // Points over the black borders report the nearest edge pixel.
  return QPoint(std::clamp(x, 0, cScreen::kWidth - 1), std::clamp(y, 0, cScreen::kHeight - 1));
}

void GraphicWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect target = ImageRect();
  // Borders around the image in black. Enlarged, the image keeps its sharp pixels; made
  // smaller it is smoothed, so that thin lines and the text's strokes do not drop out.
  painter.fillRect(rect(), Qt::black);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < frame_.width());
  painter.drawImage(target, frame_);
}

void GraphicWindow::keyPressEvent(QKeyEvent* event) {
  if (onKeyDown) onKeyDown(event);
}

void GraphicWindow::keyReleaseEvent(QKeyEvent* event) {
  if (onKeyUp) onKeyUp(event);
}

void GraphicWindow::mouseMoveEvent(QMouseEvent* event) { ReportMouse(event); }

void GraphicWindow::mouseDoubleClickEvent(QMouseEvent*) { doubleClickHeld_ = true; }

void GraphicWindow::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing one of several held buttons keeps the double-click state.
  if (event->buttons() == Qt::NoButton) doubleClickHeld_ = false;
}

void GraphicWindow::ReportMouse(QMouseEvent* event) {
  if (!onMouseMove) return;
  const QPoint p = ToImage(event->position());
  onMouseMove(p.x(), p.y(), MouseStateOf(event->modifiers(), event->buttons(), doubleClickHeld_));
}

}  // namespace zelk
