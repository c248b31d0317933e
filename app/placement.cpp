/*
 * Positions child widgets at fractions of their parent, or at pixel points, with an anchor
 * choosing which point of the widget lands there. stackRows measures each row, resolves overlaps
 * from the bottom up, then moves each widget vertically through placeWidgetAt while keeping its x.
 */
#include "placement.h"

#include <algorithm>
#include <cmath>

#include <QPointF>
#include <QWidget>

void placeWidget(QWidget *widget, double xFraction, double yFraction, Anchor anchor)
{
    const QWidget *parent = widget->parentWidget();
    Q_ASSERT(parent);
    placeWidgetAt(widget, QPointF(parent->width() * xFraction, parent->height() * yFraction), anchor);
}

void placeWidgetAt(QWidget *widget, const QPointF &point, Anchor anchor)
{
    double left = point.x();
    double top = point.y();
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
    // Rounded to the nearest pixel: a centre anchor at x 50 for a 21-pixel widget gives a left of
    // lround(39.5) = 40.
    widget->move(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
}

void stackRows(const QList<WidgetRow> &rows, int gap)
{
    // The first row must hold at least one widget, since the parent is taken from it.
    if (rows.isEmpty())
        return;
    const QWidget *parent = rows.first().widgets.first()->parentWidget();
    Q_ASSERT(parent);

    QList<int> heights;
    QList<double> centres;
    for (const WidgetRow &row : rows) {
        int height = 0;
        for (const QWidget *widget : row.widgets)
            height = std::max(height, widget->height());
        heights.append(height);
        centres.append(parent->height() * row.yFraction);
    }
    // In whole pixels, as the widgets will be placed.
    const auto top = [&](qsizetype i) { return static_cast<int>(std::lround(centres[i] - heights[i] / 2.0)); };
    // top reads centres, so once a row moves up, the row above it is checked against that new top.
    // Example: height 20 and centre 100 give top 90 and end 110; with the row below at top 105,
    // slack 0 and gap 4, 110 > 105, so the centre becomes 105 - 4 - 10 = 91.
    const auto end = [&](qsizetype i) { return top(i) + heights[i]; };

    // Going up, each row clear of the one below it.
    for (qsizetype i = rows.size() - 2; i >= 0; --i)
        if (end(i) - rows[i].slack > top(i + 1))
            centres[i] = top(i + 1) - gap - heights[i] / 2.0;

    // The x passed is the widget's current centre, so only its vertical position changes.
    for (qsizetype i = 0; i < rows.size(); ++i)
        for (QWidget *widget : rows[i].widgets)
            placeWidgetAt(widget, QPointF(widget->x() + widget->width() / 2.0, centres[i]), Anchor::Center);
}
