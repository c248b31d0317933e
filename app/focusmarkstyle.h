#pragma once

#include <QProxyStyle>

// The platform's own style, but with a focus mark that can be seen at a glance: a solid two-pixel
// frame in the highlight colour where the style would draw its faint one, so that a keyboard user
// sees which field, button or format has the focus.
//
// A flat push button is drawn unthemed, as plain text: its text and nothing around it in any
// state (no panel, pressed or not, and no margins), and the mark around the text.
//
// On a dark palette, where styles draw a radio button's circle in a shade close to the ground
// around it, the circle gets a ring that stands out from it.
class FocusMarkStyle : public QProxyStyle
{
public:
    FocusMarkStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

    static constexpr int markWidth = 2;

private:
    static bool isDark(const QPalette &palette);
    void drawMark(const QStyleOption *option, const QRect &rect, QPainter *painter) const;
    void drawRing(const QStyleOption *option, QPainter *painter) const;
};
