// Where the app's three windows go on the desktop. Plain geometry, no windows: rectangles are
// client areas in desktop coordinates (what QWidget::setGeometry takes), and the margins are
// what the window manager adds around a client area (title bar, borders), so a window's frame
// is its client rectangle grown by its margins.
//
// First start (nothing saved):
//
//   +--------+  +----------------------+
//   |  main  |  |                      |
//   +--------+  |   graphic, 4:3,      |
//   +--------+  |   640x480 at most,   |
//   |  text  |  |   smaller to fit     |
//   | 80 col |  +----------------------+
//   |        |
//   +--------+
//
// kGap pixels between the windows and from the edges of the screen's available area.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace zelk {

struct WindowPlaces {
  QRect main;
  QRect text;
  QRect graphic;
};

struct PlacementInput {
  QRect available;      // the screen's area without panels
  QMargins mainFrame;   // what the window manager adds around each window
  QMargins textFrame;
  QMargins graphicFrame;
  QSize mainSize;       // the main window's fixed client size
  int textWidth = 0;    // the text window's client width for 80 columns
};

class WindowPlacement {
 public:
  static constexpr int kGap = 8;
  // The graphic window is never made smaller than this at first start while the text window
  // can give up width (down to the main window's width) instead.
  static constexpr int kSmallestGraphicWidth = 320;
  static constexpr QSize kGraphicSize{640, 480};

  // The first-start layout: main window top left, text window below it as tall as the area
  // allows, graphic window to their right at 640x480 or the largest 4:3 size that fits.
  static WindowPlaces FirstStart(const PlacementInput& input);

  // A window's client rectangle moved (and, when its frame is larger than the area, scaled down
  // keeping its shape) so that its frame lies inside the available area.
  static QRect KeepInside(const QRect& client, const QMargins& frame, const QRect& available);

  // A window's client rectangle placed so that its frame does not cover `avoid` (another
  // window's frame): unchanged when it does not; otherwise moved to the side of `avoid` where
  // it keeps the largest size (right, below, left, above, in that order on a tie), as close to
  // where it was as that side allows, scaled down keeping its shape when the side is too small.
  static QRect ClearOf(const QRect& client, const QMargins& frame, const QRect& avoid, const QRect& available);
};

}  // namespace zelk
