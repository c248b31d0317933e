#include "fittedtext.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QRectF>

#include "placement.h"

void showFittedText(QLabel *label, const QString &text, int minimumWidth, int maximumWidth)
{
    const QFontMetrics metrics = label->fontMetrics();
    // What the label keeps around its words.
    const int around = label->width() - label->contentsRect().width() + 2 * label->margin();
    const int wanted = metrics.horizontalAdvance(text) + around;
    const QPointF centre = QRectF(label->geometry()).center();
    label->resize(std::clamp(wanted, minimumWidth, maximumWidth), label->height());
    placeWidgetAt(label, centre, Anchor::Center);
    if (wanted <= maximumWidth) {
        label->setText(text);
        label->setToolTip(QString());
    } else {
        label->setText(metrics.elidedText(text, Qt::ElideRight, maximumWidth - around));
        label->setToolTip(text);
    }
}
