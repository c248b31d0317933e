#pragma once

#include <QList>

class QPointF;
class QWidget;

enum class Anchor { TopLeft, Center, BottomRight };

// Moves the widget so that its anchor point lies at the given fractions of its parent's width
// and height. The widget keeps its current size; call again after that size changes.
void placeWidget(QWidget *widget, double xFraction, double yFraction, Anchor anchor);

// The same with the anchor point in the parent's pixels.
void placeWidgetAt(QWidget *widget, const QPointF &point, Anchor anchor);

// Widgets that share one height in the window, each centred on it. The row below may cover the
// lowest slack pixels of this one (a caption's empty space under its words) without moving.
struct WidgetRow
{
    QList<QWidget *> widgets;
    double yFraction;
    int slack = 0;
};

// Puts each row at its fraction of the parent's height where it stays clear of the row below it;
// a row that would run into that one moves up to gap pixels above it. The last row stays where it
// is put. The widgets keep their sizes and their x.
void stackRows(const QList<WidgetRow> &rows, int gap);
