#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

class ToolProbe;

// Learns the version of the yt-dlp in use once per run: one "--version" child, started beside the
// first request so that a failure need not wait for it. The answer is kept until forget(), which
// new tools call for.
class YtDlpVersionProbe : public QObject
{
    Q_OBJECT

public:
    explicit YtDlpVersionProbe(QObject *parent = nullptr);
    ~YtDlpVersionProbe() override;

    // Starts learning the version of program, unless it is known or being learned already.
    void start(const QString &program);

    // The look-up has ended: learned(), or given up on a yt-dlp that did not answer in time.
    bool isDone() const { return m_version.has_value(); }
    // The version as yt-dlp prints it; empty while not done or where it could not be learned.
    QString version() const { return m_version.value_or(QString()); }

    void forget();

Q_SIGNALS:
    // Emitted from the event loop once isDone().
    void done();

private:
    QString m_program;
    std::unique_ptr<ToolProbe> m_probe;
    std::optional<QString> m_version;
};
