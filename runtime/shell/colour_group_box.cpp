#include "runtime/shell/colour_group_box.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace zelk {

QRect ColourGroupBox::TitleRect() const {
  const QFontMetrics metrics = fontMetrics();
  return QRect(kTitleLeft, 0, metrics.horizontalAdvance(title()), metrics.height());
}

QRect ColourGroupBox::FrameRect() const {
  const int top = fontMetrics().height() / 2;
  return QRect(0, top, width(), height() - top);
}

void ColourGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An etched line: styles draw their group box frames below a title of their own placing.
  qDrawShadeRect(&painter, FrameRect(), palette(), true, 1);
  // The title's spaces keep the line clear of its text.
  const QRect title = TitleRect();
  painter.fillRect(title, palette().window());
  style()->drawItemText(&painter, title, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), this->title(),
                        QPalette::WindowText);
}

}  // namespace zelk
