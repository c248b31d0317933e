#pragma once

#include <chrono>
#include <functional>

#include <QTimer>
#include <QWidget>

class QAccessibleEvent;

// The band's bar, drawn as the style draws a progress bar. Screen readers know it as a progress
// bar whose name is the stage, in a few words, and whose value is the percentage. Their changes
// reach the readers as name and value change events at most once per pace, about the time a
// reader takes to say them; what changes meanwhile is told once the pace is over, so that a
// reader always ends where the bar is. (QProgressBar tells of every value it is given, faster
// than any reader can speak.) Hidden, the bar is emptied and tells nothing.
class PacedProgressBar : public QWidget
{
    Q_OBJECT

public:
    // Where the changes go: to the screen readers through Qt where none is given, or to a test.
    using Tell = std::function<void(QAccessibleEvent *)>;
    static constexpr std::chrono::milliseconds defaultPace{2000};

    explicit PacedProgressBar(QWidget *parent, Tell tell = {}, std::chrono::milliseconds pace = defaultPace);

    // stage: what is going on, in a few words; percent: 0 to 100, or -1 where it is not known,
    // when the bar moves on its own and has no value to tell; description: all the band says.
    void setProgress(const QString &stage, int percent, const QString &description);

    QString stage() const { return m_stage; }
    int percent() const { return m_percent; }
    QString description() const { return m_description; }

Q_SIGNALS:
    void percentChanged(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Tells what changed since it last told, unless the pace holds it back.
    void tellChanges();

    Tell m_tell;
    QTimer m_pace;
    QString m_stage;
    int m_percent = -1;
    QString m_description;
    QString m_toldStage;
    int m_toldPercent = -1;
};
