#include "placement.h"

#include <cmath>

#include <QWidget>

void placeWidget(QWidget *widget, double xFraction, double yFraction, Anchor anchor)
{
    const QWidget *parent = widget->parentWidget();
    Q_ASSERT(parent);
    const double anchorX = parent->width() * xFraction;
    const double anchorY = parent->height() * yFraction;

    double left = anchorX;
    double top = anchorY;
    switch (anchor) {
    case Anchor::TopLeft:
        break;
    case Anchor::Center:
        left -= widget->width() / 2.0;
        top -= widget->height() / 2.0;
        break;
    case Anchor::BottomRight:
        left -= widget->width();
        top -= widget->height();
        break;
    }
    widget->move(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
}
