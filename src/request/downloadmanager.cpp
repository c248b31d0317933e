#include "downloadmanager.h"

#include "messagepresenter.h"

DownloadManager::DownloadManager(MessagePresenter &messages, RequestSession::ToolLocator locateTools,
                                 RequestSession::UpdateFactory makeToolUpdate, QObject *parent)
    : QObject(parent)
    , m_session{messages, std::move(locateTools), std::move(makeToolUpdate)}
{
}

DownloadManager::~DownloadManager()
{
    // Ends yt-dlp with everything it started; nothing is told of it.
    delete m_request.data();
}

void DownloadManager::prepare()
{
    if (!isRunning())
        m_session.readiness.learn(m_session.locateTools());
}

void DownloadManager::download(const QString &typedUrl, const QString &format_choice, const QString &typedFolder)
{
    if (isRunning())
        return;

    // Spaces and line breaks pasted around an address or a folder are not part of it; otherwise
    // the inputs are passed on exactly as typed.
    const QString url = typedUrl.trimmed();
    const QString save_folder = typedFolder.trimmed();
    const QString error = QStringLiteral("Error");
    if (url.isEmpty()) {
        m_session.messages.open(Message::error(error, QStringLiteral("Please enter a YouTube URL.")));
        return;
    }
    if (format_choice.isEmpty()) {
        m_session.messages.open(Message::error(error, QStringLiteral("Please select a format.")));
        return;
    }
    if (save_folder.isEmpty()) {
        m_session.messages.open(Message::error(error, QStringLiteral("Please select a save folder.")));
        return;
    }

    m_request = new DownloadRequest({url, format_choice, save_folder}, m_session, this);
    connect(m_request, &DownloadRequest::started, this, &DownloadManager::started);
    connect(m_request, &DownloadRequest::concluded, this, &DownloadManager::concluded);
    connect(m_request, &DownloadRequest::progress, this, &DownloadManager::progress);
    connect(m_request, &DownloadRequest::toolProgress, this, &DownloadManager::toolProgress);
    connect(m_request, &DownloadRequest::finished, this, [this] {
        // A finished request goes once its end has been told.
        m_request->deleteLater();
        m_request = nullptr;
        Q_EMIT finished();
    });
    m_request->start();
}

void DownloadManager::cancel()
{
    if (m_request)
        m_request->cancel();
}

void DownloadManager::abandon()
{
    if (!m_request)
        return;
    DownloadRequest *request = m_request;
    m_request = nullptr;
    request->abandon();
    delete request;
    Q_EMIT finished();
}
