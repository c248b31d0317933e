#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "downloadrequest.h"

// The Download button's work, for the window: refuses an incomplete request with a box that names
// the first missing input, and otherwise makes a DownloadRequest of it and runs it. The one place
// that makes and disposes of requests; one at a time. It keeps what requests share for the run
// (RequestSession): what was learned of the tools in place, and whether the user said No to
// current tools.
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    explicit DownloadManager(MessagePresenter &messages,
                             RequestSession::ToolLocator locateTools = ToolPaths::locate,
                             RequestSession::UpdateFactory makeToolUpdate = {}, QObject *parent = nullptr);
    ~DownloadManager() override;

    // Learns in the background what the tools in place can serve (ToolReadiness), so that a
    // request need not wait for it. Never touches the network.
    void prepare();

    // The three inputs as the user left them (spaces and line breaks around the address and the
    // folder are dropped); otherwise exactly as typed. Returns at once.
    void download(const QString &url, const QString &format_choice, const QString &save_folder);

    // A request runs, or a box of one is open.
    bool isRunning() const { return !m_request.isNull(); }

    // Ends what the running request does, which tells the user so and then finishes.
    void cancel();

    // Ends the running request and shows nothing: the window is going away.
    void abandon();

Q_SIGNALS:
    // Work of a request began or went on; concluded(): nothing of it runs now, and a box follows.
    // finished() follows once the request is over and the user has been told.
    void started();
    void concluded();
    void progress(MediaFetch::Stage stage, int percent);
    void toolProgress(Tool tool, int percent);
    void finished();

private:
    RequestSession m_session;
    QPointer<DownloadRequest> m_request;
};
