#pragma once

class QWidget;

enum class Anchor { TopLeft, Center, BottomRight };

// Moves the widget so that its anchor point lies at the given fractions of its parent's width
// and height. The widget keeps its current size; call again after that size changes.
void placeWidget(QWidget *widget, double xFraction, double yFraction, Anchor anchor);
