#pragma once

#include <QProxyStyle>

// The platform's own style, but with a focus mark that can be seen at a glance: a solid two-pixel
// frame in the highlight colour where the style would draw its faint one, so that a keyboard user
// sees which field, button or format has the focus.
class FocusMarkStyle : public QProxyStyle
{
public:
    FocusMarkStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

    static constexpr int markWidth = 2;

private:
    void drawMark(const QStyleOption *option, const QRect &rect, QPainter *painter) const;
};
