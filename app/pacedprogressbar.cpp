/*
 * Stores the stage, percentage and description the window gives it, paints them as a style-drawn
 * progress bar, and passes the changes to screen readers through the tell callback at most once
 * per pace. setProgress stores and clamps the values, then tellChanges compares them with what was
 * last told. The single-shot timer holds back further telling; its timeout calls tellChanges
 * again, so the latest state is told. The accessible interface, installed once through a factory,
 * answers queries straight from the bar's getters. Hiding stops the timer and resets both the
 * current and the told state.
 */
#include "pacedprogressbar.h"

#include <algorithm>
#include <utility>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace {

// What screen readers ask of the bar: always what it shows now; only the telling is paced.
class PacedProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit PacedProgressBarAccessible(QWidget *bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        // An empty stage or description falls back to the widget's default text for that role.
        if (type == QAccessible::Name && !bar()->stage().isEmpty())
            return bar()->stage();
        if (type == QAccessible::Description && !bar()->description().isEmpty())
            return bar()->description();
        return QAccessibleWidget::text(type);
    }

    // A bar without a known percentage has a range of nothing, as a busy QProgressBar has.
    QVariant currentValue() const override { return std::max(bar()->percent(), 0); }
    void setCurrentValue(const QVariant &) override {}
    // With percent -1, both maximum and current value are 0: the same empty range the painter uses
    // for a bar that moves on its own.
    QVariant maximumValue() const override { return bar()->percent() >= 0 ? 100 : 0; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 0; }

private:
    const PacedProgressBar *bar() const { return static_cast<const PacedProgressBar *>(widget()); }
};

QAccessibleInterface *pacedProgressBarAccessible(const QString &className, QObject *object)
{
    // Returning nullptr for every other class lets Qt turn to its other factories.
    if (className == QLatin1StringView(PacedProgressBar::staticMetaObject.className()) && object->isWidgetType())
        return new PacedProgressBarAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

PacedProgressBar::PacedProgressBar(QWidget *parent, Tell tell, std::chrono::milliseconds pace)
    : QWidget(parent)
    , m_tell(tell ? std::move(tell) : Tell(QAccessible::updateAccessibility))
{
    // The comma expression sets a function-local static, so installFactory runs only on the first
    // bar constructed, however many bars exist.
    static const bool accessibleInstalled = (QAccessible::installFactory(pacedProgressBarAccessible), true);
    Q_UNUSED(accessibleInstalled);
    m_pace.setSingleShot(true);
    // A coarse timer may end up to a twentieth early: never sooner than the pace.
    m_pace.setTimerType(Qt::PreciseTimer);
    m_pace.setInterval(pace);
    connect(&m_pace, &QTimer::timeout, this, &PacedProgressBar::tellChanges);
}

void PacedProgressBar::setProgress(const QString &stage, int percent, const QString &description)
{
    m_stage = stage;
    m_description = description;
    // Out-of-range input collapses: 150 becomes 100 and -5 becomes -1 (unknown). Only a changed
    // clamped value repaints and signals, while stage and description are stored on every call.
    percent = std::clamp(percent, -1, 100);
    if (percent != m_percent) {
        m_percent = percent;
        update();
        Q_EMIT percentChanged(percent);
    }
    tellChanges();
}

void PacedProgressBar::tellChanges()
{
    // While the timer runs, changes only build up, and its timeout tells the latest. A hidden bar
    // tells nothing; showEvent calls this again on showing.
    if (!isVisible() || m_pace.isActive())
        return;
    bool told = false;
    if (m_stage != m_toldStage) {
        m_toldStage = m_stage;
        QAccessibleEvent event(this, QAccessible::NameChanged);
        m_tell(&event);
        told = true;
    }
    // An unknown percentage is never told as a value, and m_toldPercent keeps the last known one.
    if (m_percent >= 0 && m_percent != m_toldPercent) {
        m_toldPercent = m_percent;
        QAccessibleValueChangeEvent event(this, m_percent);
        m_tell(&event);
        told = true;
    }
    // The timer starts only after something was told, so the next change after a quiet spell is
    // told at once.
    if (told)
        m_pace.start();
}

void PacedProgressBar::paintEvent(QPaintEvent *)
{
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.state |= QStyle::State_Horizontal;
    // A range of nothing: the style moves the bar on its own.
    option.minimum = 0;
    option.maximum = m_percent >= 0 ? 100 : 0;
    option.progress = std::max(m_percent, 0);
    option.textVisible = false;
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

void PacedProgressBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    tellChanges();
}

void PacedProgressBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Clearing the told state as well means that, once shown again, any new stage or percentage is
    // told fresh.
    m_pace.stop();
    m_stage.clear();
    m_percent = -1;
    m_description.clear();
    m_toldStage.clear();
    m_toldPercent = -1;
}
