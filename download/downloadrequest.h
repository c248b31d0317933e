#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "fetchtools.h"
#include "mediafetch.h"

class MessagePresenter;

// The Download button's work: refuses an incomplete request, runs the fetch and tells the user
// the outcome. One request at a time; the window keeps its inputs away while one runs.
class DownloadRequest : public QObject
{
    Q_OBJECT

public:
    using ToolLocator = std::function<FetchTools()>;

    explicit DownloadRequest(MessagePresenter &messages, ToolLocator locateTools = FetchTools::locate,
                             QObject *parent = nullptr);
    ~DownloadRequest() override;

    // The three inputs exactly as the user left them. Returns at once; the outcome box is shown
    // when the fetch ends, and then finished() is emitted.
    void download(const QString &url, const QString &format_choice, const QString &save_folder);

    bool isRunning() const { return !m_fetch.isNull(); }

    // Ends the running request; it reports "Cancelled" and then finished() as usual.
    void cancel();

    // Ends the running request and shows nothing: the window is going away.
    void abandon();

Q_SIGNALS:
    void started();
    void progress(MediaFetch::Stage stage, int percent);
    void finished();

private:
    void onFetchFinished();

    MessagePresenter &m_messages;
    ToolLocator m_locateTools;
    YtDlpVersionProbe m_versions; // learned once per run
    QPointer<MediaFetch> m_fetch;
    QString m_formatChoice;
};
