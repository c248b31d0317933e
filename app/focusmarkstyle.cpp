#include "focusmarkstyle.h"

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
