#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "fetchtools.h"
#include "mediafetch.h"
#include "toolreadiness.h"
#include "toolsoffer.h"

class MessagePresenter;

// The Download button's work: refuses an incomplete request, runs the fetch and tells the user
// the outcome. Where the tools in place cannot serve the request, the offer of current tools
// (ToolsOffer) comes first, before yt-dlp is asked anything; after Yes the same request runs with
// the fetched tools, after No with those there were. Where a failure calls for it and no offer
// was made yet, the offer follows the failure, and after Yes the request runs once more. One
// request at a time; the window keeps its inputs away while one runs.
class DownloadRequest : public QObject
{
    Q_OBJECT

public:
    using ToolLocator = std::function<FetchTools()>;

    explicit DownloadRequest(MessagePresenter &messages, ToolLocator locateTools = FetchTools::locate,
                             ToolsOffer::UpdateFactory makeToolUpdate = {}, QObject *parent = nullptr);
    ~DownloadRequest() override;

    // Learns in the background what the tools in place can serve (ToolReadiness), so that a
    // request need not wait for it. Never touches the network.
    void prepare();

    // The three inputs as the user left them (spaces and line breaks around the address and the
    // folder are dropped). Returns at once; the outcome box is shown
    // when the fetch ends, and then finished() is emitted.
    void download(const QString &url, const QString &format_choice, const QString &save_folder);

    bool isRunning() const { return !m_fetch.isNull() || m_offer.isRunning() || m_waiting; }

    // Ends the running request, or the fetch of tools that followed it; it reports "Cancelled"
    // and then finished() as usual.
    void cancel();

    // Ends the running request and shows nothing: the window is going away.
    void abandon();

Q_SIGNALS:
    // A request, or a fetch of tools for it, began or went on; concluded(): nothing of it runs
    // now, and a box follows (the outcome, or the offer of tools, after which started() may come
    // again). finished() follows once the request is over and the user has been told.
    void started();
    void concluded();
    void progress(MediaFetch::Stage stage, int percent);
    void toolProgress(Tool tool, int percent);
    void finished();

private:
    void decide();
    void run();
    void onFetchFinished();
    void onOfferFinished(ToolsOffer::Outcome outcome);
    void makeOffer();

    MessagePresenter &m_messages;
    ToolLocator m_locateTools;
    ToolReadiness m_readiness; // learned once per run
    ToolsOffer m_offer;
    QPointer<MediaFetch> m_fetch;
    FetchTools m_tools;
    QString m_formatChoice;
    QString m_url;
    QString m_saveFolder;
    bool m_waiting = false;   // for m_readiness, before deciding
    bool m_offered = false;   // in this request
    bool m_ranOnce = false;   // this request's fetch ran already
    bool m_abandoned = false;
};
