#include "focusmarkstyle.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

FocusMarkStyle::FocusMarkStyle()
    : QProxyStyle(QApplication::style()->name())
{
}

void FocusMarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                   QPainter *painter, const QWidget *widget) const
{
    if (element == PE_FrameFocusRect) {
        // As the platform does, only once the keyboard has moved the focus: a click needs no mark.
        if (option->state & State_KeyboardFocusChange)
            drawMark(option, option->rect, painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A field shows its focus however it came, since that is where typing goes.
    if (element == PE_FrameLineEdit && (option->state & State_HasFocus))
        drawMark(option, option->rect, painter);
    if (element == PE_IndicatorRadioButton && isDark(option->palette))
        drawRing(option, painter);
}

namespace {

bool isFlatButton(const QStyleOption *option)
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    return button && (button->features & QStyleOptionButton::Flat);
}

} // namespace

void FocusMarkStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element == CE_PushButton && isFlatButton(option)) {
        // The label as every style draws it, centred in the whole button.
        proxy()->drawControl(CE_PushButtonLabel, option, painter, widget);
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
            drawMark(option, option->rect, painter);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
    // Some styles (Fusion) show a button's focus only as a tint of its face, never asking for a
    // focus frame; there the mark goes where the frame would be.
    if (element == CE_PushButton && (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
        drawMark(option, subElementRect(SE_PushButtonFocusRect, option, widget), painter);
}

QSize FocusMarkStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                       const QWidget *widget) const
{
    if (type == CT_PushButton && isFlatButton(option))
        return contentsSize;
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

bool FocusMarkStyle::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void FocusMarkStyle::drawRing(const QStyleOption *option, QPainter *painter) const
{
    // Most of the way from the ground to the text's colour: well apart from the ground (more than
    // the 3:1 contrast a control's outline needs), yet quieter than the words beside it.
    const QColor ground = option->palette.color(QPalette::Window);
    const QColor text = option->palette.color(QPalette::WindowText);
    const double t = 0.6;
    const QColor ring = QColor::fromRgbF(ground.redF() + (text.redF() - ground.redF()) * t,
                                         ground.greenF() + (text.greenF() - ground.greenF()) * t,
                                         ground.blueF() + (text.blueF() - ground.blueF()) * t);
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const double side = std::min(box.width(), box.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(ring, 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)));
    painter->restore();
}

void FocusMarkStyle::drawMark(const QStyleOption *option, const QRect &rect, QPainter *painter) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option->palette.color(QPalette::Highlight));
    // Four bands rather than a wide pen, so that the mark lies inside the rectangle whole.
    const int w = markWidth;
    painter->drawRect(rect.left(), rect.top(), rect.width(), w);
    painter->drawRect(rect.left(), rect.bottom() - w + 1, rect.width(), w);
    painter->drawRect(rect.left(), rect.top() + w, w, rect.height() - 2 * w);
    painter->drawRect(rect.right() - w + 1, rect.top() + w, w, rect.height() - 2 * w);
    painter->restore();
}
