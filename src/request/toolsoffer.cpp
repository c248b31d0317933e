#include "toolsoffer.h"

#include <QMetaObject>
#include <QPointer>

#include "messagepresenter.h"
#include "releaseasset.h"
#include "toolfetch.h"
#include "ytdlpversion.h"

namespace {

using FailureCauses::Cause;

QString offerText(const QList<Tool> &tools, const QString &missing)
{
    // The sizes are those of the release files, which change a little from release to release.
    QString text = missing.isEmpty() ? QString() : missing + QStringLiteral("\n\n");
    text += tools.contains(Tool::Ffmpeg)
        ? QStringLiteral("Clipwarden can fetch current versions of the programs it needs:\n")
        : tools.size() > 1
        ? QStringLiteral("Clipwarden can fetch current versions of the two programs it needs for YouTube:\n")
        : QStringLiteral("Clipwarden can fetch the current version of the program that fetches the videos:\n");
    for (const Tool tool : tools) {
        switch (tool) {
        case Tool::YtDlp:
            text += QStringLiteral("\n• yt-dlp, which fetches the videos: from its official releases on "
                                   "github.com/yt-dlp/yt-dlp, about 35 MB");
            break;
        case Tool::Deno:
            text += QStringLiteral("\n• Deno, the JavaScript runtime yt-dlp needs for YouTube: from its "
                                   "official releases on github.com/denoland/deno, about 45 MB");
            break;
        case Tool::Ffmpeg:
            text += QStringLiteral("\n• FFmpeg, which converts the audio and writes the MP4 files: from the builds the yt-dlp project "
                                   "makes for it on github.com/yt-dlp/FFmpeg-Builds, about 180 MB");
            break;
        }
    }
    text += QStringLiteral("\n\nEach is checked against the checksum its publisher lists and kept for "
                           "Clipwarden alone; nothing else on this computer changes. Fetch %1 now?")
                .arg(tools.size() > 1 ? QStringLiteral("them") : QStringLiteral("it"));
    return text;
}

// Only where Clipwarden can fetch FFmpeg (Windows); elsewhere the system's packages bring it.
bool ffmpegWanted(const FetchTools &tools)
{
    return !releaseAsset(Tool::Ffmpeg).isEmpty() && !tools.hasFfmpeg();
}

// What is missing for any request, in a sentence; empty where nothing is.
QString missingText(const FetchTools &tools)
{
    QStringList missing;
    if (tools.ytDlp.isEmpty())
        missing += QStringLiteral("yt-dlp, the program that fetches the media, was not found.");
    if (ffmpegWanted(tools))
        missing += QStringLiteral("FFmpeg, the program that converts the audio and writes the MP4 files, was not found.");
    return missing.join(u' ');
}

} // namespace

ToolsOffer::ToolsOffer(MessagePresenter &messages, UpdateFactory makeUpdate, QObject *parent)
    : QObject(parent)
    , m_messages(messages)
    , m_makeUpdate(makeUpdate ? std::move(makeUpdate) : [] { return std::make_unique<ToolFetch>(); })
{
}

ToolsOffer::~ToolsOffer() = default;

bool ToolsOffer::calledFor(const FetchTools &tools, const std::optional<FailureCauses::Diagnosis> &diagnosis,
                           const QString &ytDlpVersion, const QDate &today)
{
    if (tools.ytDlp.isEmpty() || ffmpegWanted(tools))
        return true;
    if (!diagnosis || !diagnosis->updateMayHelp)
        return false;
    return YtDlpVersion::isOutdated(ytDlpVersion, today) || diagnosis->cause == Cause::ChallengeUnsolved;
}

bool ToolsOffer::lacksTools(const FetchTools &tools)
{
    return !missingText(tools).isEmpty();
}

bool ToolsOffer::calledForBefore(const FetchTools &tools, const QString &url, const QString &ytDlpVersion,
                                 bool denoUsable, const QDate &today)
{
    if (lacksTools(tools))
        return true;
    if (!FailureCauses::isKnownVideoSite(url))
        return false;
    return YtDlpVersion::isOutdated(ytDlpVersion, today)
        || (YtDlpVersion::needsJavaScriptRuntime(ytDlpVersion) && !denoUsable);
}

void ToolsOffer::offer(const FetchTools &tools, const QString &url, bool denoUsable, const QString &ytDlpVersion)
{
    Q_ASSERT(!m_running);
    m_running = true;
    if (m_declined) {
        end(Outcome::Declined);
        return;
    }
    const bool youTube = FailureCauses::isKnownVideoSite(url);
    m_tools = {Tool::YtDlp};
    // Deno serves YouTube only: an address elsewhere does not call for it.
    if (youTube && !denoUsable)
        m_tools += Tool::Deno;
    if (ffmpegWanted(tools))
        m_tools += Tool::Ffmpeg;
    m_missing = missingText(tools);
    // Why a yt-dlp that is there is not enough, in the words the user can check.
    if (m_missing.isEmpty() && YtDlpVersion::isOutdated(ytDlpVersion, QDate::currentDate()))
        m_missing = QStringLiteral("The yt-dlp found is version %1, %2 days old, and video sites often refuse "
                                   "versions that old.")
                        .arg(ytDlpVersion.trimmed())
                        .arg(*YtDlpVersion::ageInDays(ytDlpVersion, QDate::currentDate()));
    else if (m_missing.isEmpty() && youTube && !denoUsable && YtDlpVersion::needsJavaScriptRuntime(ytDlpVersion))
        m_missing = QStringLiteral("The yt-dlp found needs a JavaScript runtime for YouTube, and none was found.");
    // From the event loop, as every answer of this class.
    QMetaObject::invokeMethod(this, &ToolsOffer::ask, Qt::QueuedConnection);
}

void ToolsOffer::ask()
{
    if (!m_running) // abandoned meanwhile
        return;
    const QPointer<ToolsOffer> alive(this);
    const bool yes = m_messages.question(QStringLiteral("Get current tools"), offerText(m_tools, m_missing));
    if (!alive || !m_running)
        return;
    if (!yes) {
        // The hint in the error text stays; the question is not asked again in this run.
        m_declined = true;
        end(Outcome::Declined);
        return;
    }
    m_update = m_makeUpdate();
    connect(m_update.get(), &ToolFetch::progress, this, &ToolsOffer::progress);
    connect(m_update.get(), &ToolFetch::finished, this, &ToolsOffer::onUpdateFinished);
    Q_EMIT fetchStarted();
    for (const Tool tool : std::as_const(m_tools))
        Q_EMIT progress(tool, -1);
    m_update->start(m_tools);
}

void ToolsOffer::onUpdateFinished()
{
    // The fetch is done with before any box opens: while one is open, the window may go.
    ToolFetch *update = m_update.release();
    update->deleteLater();
    const JobResult result = update->result();

    if (result.succeeded()) {
        Q_EMIT toolsChanged();
        end(Outcome::Fetched);
        return;
    }
    const QPointer<ToolsOffer> alive(this);
    Q_EMIT fetchEnded();
    if (!alive)
        return;
    if (result.cancelled())
        m_messages.information(QStringLiteral("Cancelled"), result.errorText);
    else
        m_messages.error(QStringLiteral("Error"), result.errorText, result.details);
    if (alive && m_running)
        end(result.cancelled() ? Outcome::Cancelled : Outcome::FetchFailed);
}

void ToolsOffer::cancel()
{
    if (m_update)
        m_update->cancel();
}

void ToolsOffer::abandon()
{
    m_update.reset();
    m_running = false;
}

void ToolsOffer::end(Outcome outcome)
{
    m_running = false;
    QMetaObject::invokeMethod(this, [this, outcome] { Q_EMIT finished(outcome); }, Qt::QueuedConnection);
}
