#include "downloadrequest.h"

#include <QDate>

#include <utility>

#include "messagepresenter.h"

namespace {
const QString errorTitle = QStringLiteral("Error");

// Why the saved file is not named after the title, where it is not.
QString savedNameNote(FilePlacement::NameKind kind)
{
    switch (kind) {
    case FilePlacement::NameKind::Title:
        break;
    case FilePlacement::NameKind::Portable:
        return QStringLiteral("The disk of the save folder does not accept every character of the video's title "
                              "in a file name, so those it refused were left out.");
    case FilePlacement::NameKind::Short:
        return QStringLiteral("The disk of the save folder does not accept the video's title as a file name, so a "
                              "short one was used.");
    }
    return {};
}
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
    connect(&m_offer, &ToolsOffer::toolsChanged, &m_readiness, &ToolReadiness::forget);
    connect(&m_offer, &ToolsOffer::finished, this, &DownloadRequest::onOfferFinished);
    connect(&m_readiness, &ToolReadiness::known, this, [this] {
        if (m_waiting)
            decide();
    });
}

DownloadRequest::~DownloadRequest()
{
    delete m_fetch.data();
}

void DownloadRequest::prepare()
{
    if (!isRunning())
        m_readiness.learn(m_locateTools());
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
    m_saveFolder = save_folder;
    m_offered = false;
    m_ranOnce = false;
    m_tools = m_locateTools();
    // Once the user said No, nothing is asked before a request again; an address elsewhere than
    // YouTube, with a yt-dlp there, needs nothing learned first.
    if (m_offer.wasDeclined()
        || (!ToolsOffer::lacksTools(m_tools) && !FailureCauses::isKnownVideoSite(url))) {
        run();
        return;
    }
    m_readiness.learn(m_tools);
    if (m_readiness.isKnown()) {
        decide();
        return;
    }
    // Learning takes well under a second, often less; the request shows as started meanwhile
    // and can be cancelled.
    m_waiting = true;
    Q_EMIT started();
}

void DownloadRequest::decide()
{
    const bool wasWaiting = std::exchange(m_waiting, false);
    if (!ToolsOffer::calledForBefore(m_tools, m_url, m_readiness.ytDlpVersion(), m_readiness.denoUsable(),
                                     QDate::currentDate())) {
        run();
        return;
    }
    // Nothing runs while the question is open: the window shows no stage behind it.
    if (wasWaiting)
        Q_EMIT concluded();
    makeOffer();
}

void DownloadRequest::makeOffer()
{
    m_offered = true;
    m_offer.offer(m_tools, m_url, m_readiness.denoUsable(), m_readiness.ytDlpVersion());
}

void DownloadRequest::run()
{
    m_ranOnce = true;
    m_fetch = new MediaFetch(m_tools, m_messages, m_readiness.versions(), this);
    connect(m_fetch, &MediaFetch::progress, this, &DownloadRequest::progress);
    connect(m_fetch, &MediaFetch::finished, this, &DownloadRequest::onFetchFinished);
    Q_EMIT started();
    m_fetch->download_video(m_url, m_saveFolder, m_formatChoice);
}

void DownloadRequest::cancel()
{
    if (m_fetch) {
        m_fetch->cancel();
    } else if (m_offer.isRunning()) {
        m_offer.cancel();
    } else if (m_waiting) {
        // What is being learned stays useful; only this request ends.
        m_waiting = false;
        Q_EMIT concluded();
        m_messages.information(QStringLiteral("Cancelled"), QStringLiteral("The download was cancelled."));
        Q_EMIT finished();
    }
}

void DownloadRequest::abandon()
{
    m_abandoned = true;
    if (!isRunning())
        return;
    m_waiting = false;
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
                             fetch->savedFile(), savedNameNote(fetch->savedName()));
    else if (result.cancelled())
        m_messages.information(QStringLiteral("Cancelled"), result.errorText);
    else
        m_messages.error(errorTitle, QStringLiteral("An error occurred during download:\n") + result.errorText,
                         result.details);
    // One offer per request at most: after one before the request, a failure brings no second.
    if (failed && !m_abandoned && !m_offered
        && ToolsOffer::calledFor(m_tools, diagnosis, m_readiness.ytDlpVersion(), QDate::currentDate())) {
        makeOffer(); // onOfferFinished() follows
        return;
    }
    Q_EMIT finished();
}

void DownloadRequest::onOfferFinished(ToolsOffer::Outcome outcome)
{
    if (m_abandoned)
        return;
    switch (outcome) {
    case ToolsOffer::Outcome::Fetched:
        // The same request goes on, with the tools now in place.
        m_tools = m_locateTools();
        run();
        return;
    case ToolsOffer::Outcome::Declined:
    case ToolsOffer::Outcome::FetchFailed:
        // Before the request: it runs with the tools there were, where there are any; once
        // declined, it runs even without them, and says plainly what is missing.
        if (!m_ranOnce && (outcome == ToolsOffer::Outcome::Declined || !m_tools.ytDlp.isEmpty())) {
            run();
            return;
        }
        break;
    case ToolsOffer::Outcome::Cancelled:
        break;
    }
    Q_EMIT finished();
}
