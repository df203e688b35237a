#include "runtime/shell/window_places.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelk {
namespace {

// Exclusive ends: the first column right of a rectangle, the first row below it.
int End(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

// A client size scaled by s, never below one pixel.
QSize Scaled(const QSize& size, double s) {
  return QSize(std::max(1, static_cast<int>(std::lround(size.width() * s))),
               std::max(1, static_cast<int>(std::lround(size.height() * s))));
}

// The factor (at most 1) that makes a client of `size` with its frame fit into `room`; 0 when
// not even the frame fits.
double FitScale(const QSize& size, const QMargins& frame, const QSize& room) {
  const double w = room.width() - frame.left() - frame.right();
  const double h = room.height() - frame.top() - frame.bottom();
  if (w <= 0 || h <= 0) return 0;
  return std::min({1.0, w / size.width(), h / size.height()});
}

// The text and graphic windows of the first-start layout for a given text window width.
void PlaceTextAndGraphic(const PlacementInput& in, const QRect& mainFrame, int textWidth, WindowPlaces* places) {
  const QRect& a = in.available;
  const int g = WindowPlacement::kGap;
  const QMargins& tf = in.textFrame;
  const QMargins& gf = in.graphicFrame;
  const int textTop = Bottom(mainFrame) + g + tf.top();
  const int textHeight = std::max(1, Bottom(a) - g - tf.bottom() - textTop);
  places->text = QRect(a.left() + g + tf.left(), textTop, textWidth, textHeight);
  const QRect textFrame = places->text.marginsAdded(tf);

  const int left = std::max(End(mainFrame), End(textFrame)) + g + gf.left();
  const int top = a.top() + g + gf.top();
  const int roomWidth = End(a) - g - gf.right() - left;
  const int roomHeight = Bottom(a) - g - gf.bottom() - top;
  const QSize full = WindowPlacement::kGraphicSize;
  int width = std::min({full.width(), roomWidth, roomHeight * full.width() / full.height()});
  width = std::max(width, 1);
  places->graphic = QRect(left, top, width, std::max(1, width * full.height() / full.width()));
}

}  // namespace

WindowPlaces WindowPlacement::FirstStart(const PlacementInput& in) {
  const QRect& a = in.available;
  WindowPlaces places;
  places.main = QRect(QPoint(a.left() + kGap + in.mainFrame.left(), a.top() + kGap + in.mainFrame.top()), in.mainSize);
  const QRect mainFrame = places.main.marginsAdded(in.mainFrame);
  PlaceTextAndGraphic(in, mainFrame, in.textWidth, &places);
  // On a narrow screen the text window gives up width (never below the main window's) so that
  // the picture stays large enough to see.
  const int missing = kSmallestGraphicWidth - places.graphic.width();
  if (missing > 0) {
    const int narrower = std::max(std::min(in.textWidth, in.mainSize.width()), in.textWidth - missing);
    PlaceTextAndGraphic(in, mainFrame, narrower, &places);
  }
  return places;
}

QRect WindowPlacement::KeepInside(const QRect& client, const QMargins& frame, const QRect& available) {
  QRect r = client;
  const double s = FitScale(client.size(), frame, available.size());
  if (s > 0 && s < 1) r.setSize(Scaled(client.size(), s));
  const QRect f = r.marginsAdded(frame);
  const int x = std::max(available.left(), std::min(f.left(), End(available) - f.width()));
  const int y = std::max(available.top(), std::min(f.top(), Bottom(available) - f.height()));
  r.moveTopLeft(QPoint(x + frame.left(), y + frame.top()));
  return r;
}

QRect WindowPlacement::ClearOf(const QRect& client, const QMargins& frame, const QRect& avoid, const QRect& available) {
  if (!client.marginsAdded(frame).intersects(avoid)) return client;
  const QRect& a = available;
  const std::array<QRect, 4> sides{{
      QRect(QPoint(End(avoid) + kGap, a.top()), a.bottomRight()),                // right
      QRect(QPoint(a.left(), Bottom(avoid) + kGap), a.bottomRight()),            // below
      QRect(a.topLeft(), QPoint(avoid.left() - 1 - kGap, a.bottom())),           // left
      QRect(a.topLeft(), QPoint(a.right(), avoid.top() - 1 - kGap)),             // above
  }};
  QRect best = client;
  int64_t bestArea = -1;
  for (const QRect& side : sides) {
    if (side.width() <= 0 || side.height() <= 0) continue;
    const double s = FitScale(client.size(), frame, side.size());
    if (s <= 0) continue;
    const QRect placed = KeepInside(QRect(client.topLeft(), Scaled(client.size(), s)), frame, side);
    const int64_t area = static_cast<int64_t>(placed.width()) * placed.height();
    if (area > bestArea) {
      bestArea = area;
      best = placed;
    }
  }
  return best;
}

}  // namespace zelk
