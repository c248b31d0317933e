#include "downloadrequest.h"

#include <QDate>

#include "messagepresenter.h"

namespace {
const QString errorTitle = QStringLiteral("Error");
}

DownloadRequest::DownloadRequest(MessagePresenter &messages, ToolLocator locateTools,
                                 ToolsOffer::UpdateFactory makeToolUpdate, QObject *parent)
    : QObject(parent)
    , m_messages(messages)
    , m_locateTools(std::move(locateTools))
    , m_offer(messages, std::move(makeToolUpdate))
{
    connect(&m_offer, &ToolsOffer::progress, this, &DownloadRequest::toolProgress);
    connect(&m_offer, &ToolsOffer::fetchStarted, this, &DownloadRequest::started);
    connect(&m_offer, &ToolsOffer::fetchEnded, this, &DownloadRequest::concluded);
    connect(&m_offer, &ToolsOffer::toolsChanged, &m_versions, &YtDlpVersionProbe::forget);
    connect(&m_offer, &ToolsOffer::finished, this, &DownloadRequest::finished);
}

DownloadRequest::~DownloadRequest()
{
    delete m_fetch.data();
}

void DownloadRequest::download(const QString &typedUrl, const QString &format_choice,
                               const QString &typedFolder)
{
    if (isRunning())
        return;

    // Spaces and line breaks pasted around an address or a folder are not part of it; otherwise
    // the inputs are passed on exactly as typed.
    const QString url = typedUrl.trimmed();
    const QString save_folder = typedFolder.trimmed();
    if (url.isEmpty()) {
        m_messages.error(errorTitle, QStringLiteral("Please enter a YouTube URL."));
        return;
    }
    if (format_choice.isEmpty()) {
        m_messages.error(errorTitle, QStringLiteral("Please select a format."));
        return;
    }
    if (save_folder.isEmpty()) {
        m_messages.error(errorTitle, QStringLiteral("Please select a save folder."));
        return;
    }

    m_formatChoice = format_choice;
    m_url = url;
    m_tools = m_locateTools();
    // Without its tools no request can run: one question says so and offers them. Once declined,
    // the request runs and says plainly what is missing.
    if (ToolsOffer::lacksTools(m_tools) && !m_offer.wasDeclined()) {
        m_offer.offer(m_tools, url); // finished() follows from the offer
        return;
    }
    m_fetch = new MediaFetch(m_tools, m_messages, &m_versions, this);
    connect(m_fetch, &MediaFetch::progress, this, &DownloadRequest::progress);
    connect(m_fetch, &MediaFetch::finished, this, &DownloadRequest::onFetchFinished);
    Q_EMIT started();
    m_fetch->download_video(url, save_folder, format_choice);
}

void DownloadRequest::cancel()
{
    if (m_fetch)
        m_fetch->cancel();
    else if (m_offer.isRunning())
        m_offer.cancel();
}

void DownloadRequest::abandon()
{
    m_abandoned = true;
    if (!isRunning())
        return;
    // Destroying the fetch ends yt-dlp and removes its staging folder.
    delete m_fetch.data();
    m_offer.abandon();
    Q_EMIT finished();
}

void DownloadRequest::onFetchFinished()
{
    // The request is over before any box opens: while one is open, the window may go.
    MediaFetch *fetch = m_fetch.data();
    m_fetch = nullptr;
    fetch->deleteLater();
    const auto diagnosis = fetch->diagnosis();
    const JobResult result = fetch->result();
    const bool failed = result.status == JobResult::Status::Failed;
    // The request is over: the window shows so behind whichever box comes now.
    Q_EMIT concluded();
    if (result.succeeded())
        m_messages.fileSaved(QStringLiteral("Success"),
                             QStringLiteral("The video has been successfully downloaded as %1.").arg(m_formatChoice),
                             fetch->savedFile());
    else if (result.cancelled())
        m_messages.information(QStringLiteral("Cancelled"), result.errorText);
    else
        m_messages.error(errorTitle, QStringLiteral("An error occurred during download:\n") + result.errorText,
                         result.details);
    if (failed && !m_abandoned
        && ToolsOffer::calledFor(m_tools, diagnosis, m_versions.version(), QDate::currentDate())) {
        m_offer.offer(m_tools, m_url); // finished() follows from the offer
        return;
    }
    Q_EMIT finished();
}
