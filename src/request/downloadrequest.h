#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "fetchtools.h"
#include "mediafetch.h"
#include "toolsoffer.h"

class MessagePresenter;

// The Download button's work: refuses an incomplete request, runs the fetch and tells the user
// the outcome. Where the failure calls for it, the offer of current tools follows (ToolsOffer),
// and the request runs on until that is answered and done. One request at a time; the window
// keeps its inputs away while one runs.
class DownloadRequest : public QObject
{
    Q_OBJECT

public:
    using ToolLocator = std::function<FetchTools()>;

    explicit DownloadRequest(MessagePresenter &messages, ToolLocator locateTools = FetchTools::locate,
                             ToolsOffer::UpdateFactory makeToolUpdate = {}, QObject *parent = nullptr);
    ~DownloadRequest() override;

    // The three inputs as the user left them (spaces and line breaks around the address and the
    // folder are dropped). Returns at once; the outcome box is shown
    // when the fetch ends, and then finished() is emitted.
    void download(const QString &url, const QString &format_choice, const QString &save_folder);

    bool isRunning() const { return !m_fetch.isNull() || m_offer.isRunning(); }

    // Ends the running request, or the fetch of tools that followed it; it reports "Cancelled"
    // and then finished() as usual.
    void cancel();

    // Ends the running request and shows nothing: the window is going away.
    void abandon();

Q_SIGNALS:
    // A request, or the fetch of tools that followed it, began; concluded(): it is over, and what
    // remains is to tell the user. finished() follows once the user has been told.
    void started();
    void concluded();
    void progress(MediaFetch::Stage stage, int percent);
    void toolProgress(Tool tool, int percent);
    void finished();

private:
    void onFetchFinished();

    MessagePresenter &m_messages;
    ToolLocator m_locateTools;
    YtDlpVersionProbe m_versions; // learned once per run
    ToolsOffer m_offer;
    QPointer<MediaFetch> m_fetch;
    FetchTools m_tools;
    QString m_formatChoice;
    QString m_url;
    bool m_abandoned = false;
};
