#include "downloadrequest.h"

#include <QDate>

#include "builtmodule.h"
#include "mediacheck.h"
#include "messagepresenter.h"
#include "stagedmedia.h"
#include "toolsoffer.h"

namespace {

QString cancelledText()
{
    return QStringLiteral("The download was cancelled.");
}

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

} // namespace

DownloadRequest::DownloadRequest(const Inputs &inputs, RequestSession &session, QObject *parent)
    : Job(parent)
    , m_inputs(inputs)
    , m_session(session)
{
}

DownloadRequest::~DownloadRequest()
{
    // Its parts first: yt-dlp ends, and the staging folder goes once it has.
    abandon();
}

void DownloadRequest::start()
{
    setRunning();
    m_tools = m_session.locateTools();
    // Once the user said No, nothing is asked before a request again; an address elsewhere than
    // YouTube, with a yt-dlp there, needs nothing learned first.
    if (m_session.offerDeclined
        || (!ToolsOffer::lacksTools(m_tools) && !FailureCauses::isKnownVideoSite(m_inputs.url))) {
        download_video();
        return;
    }
    // Learning takes well under a second; the request shows as started meanwhile and can be
    // cancelled.
    Q_EMIT started();
    startChild<LearnTools>(new LearnTools(m_session.readiness, m_tools), [this](LearnTools &learned) {
        if (learned.result().cancelled()) {
            conclude(JobResult::cancellation(cancelledText()));
            return;
        }
        decide();
    });
}

void DownloadRequest::decide()
{
    const ToolReadiness &readiness = m_session.readiness;
    if (!ToolsOffer::calledForBefore(m_tools, m_inputs.url, readiness.ytDlpVersion(), readiness.denoUsable(),
                                     QDate::currentDate())) {
        download_video();
        return;
    }
    // Nothing runs while the question is open: the window shows no stage behind it.
    Q_EMIT concluded();
    makeOffer(OfferMade::BeforeTheRequest);
}

void DownloadRequest::makeOffer(OfferMade when)
{
    m_offer = when;
    const ToolReadiness &readiness = m_session.readiness;
    const ToolsOffer::Offer offer = ToolsOffer::offer(m_tools, m_inputs.url, readiness.denoUsable(),
                                                      readiness.ytDlpVersion(), QDate::currentDate());
    startChild<MessageJob>(new MessageJob(m_session.messages, Message::question(offer.title, offer.question)),
                           [this, tools = offer.tools](MessageJob &asked) {
                               if (!asked.answer()) {
                                   onOfferAnswered(false);
                                   return;
                               }
                               Q_EMIT started();
                               for (const Tool tool : tools)
                                   Q_EMIT toolProgress(tool, -1);
                               auto update = m_session.makeToolUpdate
                                   ? m_session.makeToolUpdate(tools)
                                   : std::make_unique<ModuleToolUpdate>(tools, ModuleToolUpdate::standardModuleFile(),
                                                                        builtModuleDigest());
                               connect(update.get(), &ModuleToolUpdate::progress, this, &DownloadRequest::toolProgress);
                               startChild<ModuleToolUpdate>(update.release(),
                                                            [this](ModuleToolUpdate &done) { onToolsFetched(done); });
                           });
}

void DownloadRequest::onOfferAnswered(bool yes)
{
    Q_ASSERT(!yes);
    // The hint in the error text stays; the question is not asked again in this run. Before the
    // request, it runs even without the tools, and says plainly what is missing.
    m_session.offerDeclined = true;
    if (m_offer == OfferMade::BeforeTheRequest)
        download_video();
    else
        finish();
}

void DownloadRequest::onToolsFetched(ModuleToolUpdate &update)
{
    const JobResult result = update.result();
    if (result.succeeded()) {
        // The same request goes on, with the tools now in place; what was learned of the old ones
        // no longer holds.
        m_session.readiness.forget();
        m_tools = m_session.locateTools();
        download_video();
        return;
    }
    Q_EMIT concluded();
    const Message box = result.cancelled() ? Message::information(QStringLiteral("Cancelled"), result.errorText)
                                           : Message::error(QStringLiteral("Error"), result.errorText, result.details);
    m_told = result;
    tell(box, [this, result] {
        // Before the request, a failed fetch leaves it to run with the tools there were, where
        // there are any; a cancelled one ends it.
        if (result.failed() && m_offer == OfferMade::BeforeTheRequest && !m_tools.ytDlp.isEmpty())
            download_video();
        else
            finish();
    });
}

void DownloadRequest::download_video()
{
    Q_EMIT started();
    auto *fetch = new MediaFetch(m_tools, m_inputs.url, m_inputs.save_folder, m_inputs.format_choice,
                                 m_session.readiness.versions());
    fetch->setUsableRuntime(m_session.readiness.denoUsable());
    connect(fetch, &MediaFetch::progress, this, &DownloadRequest::progress);
    startChild<MediaFetch>(fetch, [this](MediaFetch &done) { onFetched(done); });
}

void DownloadRequest::onFetched(MediaFetch &fetch)
{
    m_diagnosis = fetch.diagnosis();
    m_fetchResult = fetch.result();
    m_staged = fetch.staged();
    m_fetchNote = fetch.note();
    if (m_fetchResult.succeeded()) {
        Q_EMIT progress(MediaFetch::Stage::Checking, -1);
        check(m_staged->finished, m_staged->downloaded, &DownloadRequest::onChecked);
        return;
    }
    // What yt-dlp completed before it failed is the user's, if it is whole: the last file it
    // finished, or what it downloaded.
    if (m_staged && !m_fetchResult.cancelled()) {
        m_candidate = m_staged->finished.isEmpty() ? m_staged->downloaded : m_staged->finished;
        check(QString(), m_candidate, &DownloadRequest::onDownloadChecked);
        return;
    }
    m_staged.reset();
    conclude(m_fetchResult);
}

void DownloadRequest::check(const QString &result, const QString &download, void (DownloadRequest::*then)(MediaCheck &))
{
    MediaCheck::Files files;
    files.road = m_inputs.format_choice == u"mp4" ? MediaCheck::Road::Video : MediaCheck::Road::Audio;
    files.result = m_staged->path(result);
    files.download = m_staged->path(download);
    for (const QString &part : std::as_const(m_staged->parts))
        files.parts += m_staged->path(part);
    files.holds = m_staged;
    startChild<MediaCheck>(new MediaCheck(m_tools.ffmpegDir, files), [this, then](MediaCheck &done) {
        if (done.result().cancelled()) {
            m_staged.reset();
            conclude(JobResult::cancellation(cancelledText()));
            return;
        }
        (this->*then)(done);
    });
}

void DownloadRequest::onChecked(MediaCheck &check)
{
    if (check.result().succeeded())
        Q_EMIT progress(MediaFetch::Stage::Saving, -1);
    const SavedMedia saved = saveChecked(*m_staged, check.result(), check.downloadWhole());
    m_staged.reset();
    QStringList notes{m_fetchNote, savedNameNote(saved.name)};
    notes.removeAll(QString());
    conclude(saved.result, saved.file, notes.join(QStringLiteral("\n\n")));
}

void DownloadRequest::onDownloadChecked(MediaCheck &check)
{
    const JobResult result = keepAfterFailure(*m_staged, m_candidate, m_fetchResult, check.downloadWhole());
    m_staged.reset();
    conclude(result);
}

void DownloadRequest::conclude(const JobResult &result, const QString &savedFile, const QString &note)
{
    // The request is over before any box opens: the window shows so behind it.
    Q_EMIT concluded();
    m_told = result;
    if (result.cancelled()) {
        tell(Message::information(QStringLiteral("Cancelled"), result.errorText), [this] { finish(); });
        return;
    }
    if (result.succeeded()) {
        const Message success = Message::fileSaved(
            QStringLiteral("Success"),
            QStringLiteral("The video has been successfully downloaded as %1.").arg(m_inputs.format_choice), savedFile,
            note);
        if (m_inputs.format_choice != u"mp4") {
            tell(success, [this] { finish(); });
            return;
        }
        // The video road's own box, then the request's.
        tell(Message::information(QStringLiteral("Download Complete"), QStringLiteral("The video has been successfully downloaded.")),
             [this, success] { tell(success, [this] { finish(); }); });
        return;
    }
    tell(Message::error(QStringLiteral("Error"), QStringLiteral("An error occurred during download:\n") + result.errorText,
                        result.details),
         [this] {
             // One offer per request at most: after one before the request, a failure brings no second.
             if (m_offer == OfferMade::No && !m_session.offerDeclined
                 && ToolsOffer::calledFor(m_tools, m_diagnosis, m_session.readiness.ytDlpVersion(),
                                          QDate::currentDate())) {
                 makeOffer(OfferMade::AfterAFailure);
                 return;
             }
             finish();
         });
}

void DownloadRequest::tell(const Message &message, std::function<void()> then)
{
    startChild<MessageJob>(new MessageJob(m_session.messages, message),
                           [then = std::move(then)](MessageJob &) { then(); });
}

void DownloadRequest::finish()
{
    emitResult(m_told);
}

void DownloadRequest::doCancel()
{
    // The part that runs ends in its own words, which its handler then tells the user. A box that
    // is open is the window's: the request waits for it as ever.
    const QList<Job *> parts = findChildren<Job *>(QString(), Qt::FindDirectChildrenOnly);
    for (Job *part : parts)
        if (!qobject_cast<MessageJob *>(part))
            part->cancel();
}
