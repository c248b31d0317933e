#include "toolupdate.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include "fetchfolder.h"
#include "fetchtools.h"
#include "fetchwork.h"
#include "httpstransfer.h"
#include "toolinstall.h"

namespace {

// For the "latest" redirect and the checksum files; a release's archives have their own limit.
constexpr qint64 maxChecksumBytes = 1024 * 1024;

QString shown(const QUrl &url)
{
    return url.toDisplayString();
}

} // namespace

ToolUpdateSetup ToolUpdateSetup::standard()
{
    ToolUpdateSetup setup;
    setup.ytDlpReleases = standardReleases(Tool::YtDlp);
    setup.denoReleases = standardReleases(Tool::Deno);
    setup.ffmpegReleases = standardReleases(Tool::Ffmpeg);
    setup.ffmpegAsset = releaseAsset(Tool::Ffmpeg);
    setup.toolFolders = standardToolFolders();
    return setup;
}

ToolUpdate::ToolUpdate(QObject *parent)
    : ToolUpdate(ToolUpdateSetup::standard(), parent)
{
}

ToolUpdate::ToolUpdate(const ToolUpdateSetup &setup, QObject *parent)
    : Job(parent)
    , m_setup(setup)
{
}

ToolUpdate::~ToolUpdate()
{
    cleanUp();
}

void ToolUpdate::start(const QList<Tool> &tools)
{
    setRunning();

    for (Tool tool : tools) {
        if (std::any_of(m_jobs.cbegin(), m_jobs.cend(), [tool](const ToolJob &job) { return job.tool == tool; }))
            continue;
        ToolJob job{tool, {}, {}, {}, fixedReleaseTag(tool), {}, {}, {}, {}, {}};
        switch (tool) {
        case Tool::YtDlp:
            job.releases = m_setup.ytDlpReleases;
            job.asset = releaseAsset(tool);
            break;
        case Tool::Deno:
            job.releases = m_setup.denoReleases;
            job.asset = releaseAsset(tool);
            break;
        case Tool::Ffmpeg:
            job.releases = m_setup.ffmpegReleases;
            job.asset = m_setup.ffmpegAsset;
            break;
        }
        job.checksums = checksumSource(tool, job.asset);
        m_jobs += job;
    }
    for (m_current = 0; m_current < m_jobs.size(); ++m_current) {
        const ToolJob &job = m_jobs[m_current];
        if (job.asset.isEmpty()) {
            fail(QStringLiteral("Clipwarden fetches FFmpeg only on Windows. Install it from your system's "
                                "packages (on Debian or Ubuntu: sudo apt install ffmpeg)."));
            return;
        }
        if (!isAllowedAddress(job.releases, m_setup.allowLoopbackHttp)) {
            fail(QStringLiteral("%1 is not a secure (https) address.").arg(shown(job.releases)));
            return;
        }
    }
    if (m_jobs.isEmpty()) {
        emitResult(JobResult::success());
        return;
    }

    // Everything is fetched into a folder of its own inside the target folder, so that the last
    // step is a rename on one file system, and a failure removes that one folder.
    Result<ChosenToolFolder> chosen = chooseToolFolder(m_setup.toolFolders);
    if (!chosen) {
        failAll(chosen.reason());
        return;
    }
    m_staging = std::move(chosen.value().staging);
    m_target = chosen.value().folder;
    m_current = 0;
    const QDir target(m_target);
    const QDir staging(m_staging->path());
    for (ToolJob &job : m_jobs) {
        const ReleaseLayout layout = releaseLayout(job.tool, job.asset);
        for (const ReleaseLayout::Entry &entry : layout.entries) {
            job.staged += staging.filePath(entry.place);
            job.placed += target.filePath(entry.place);
        }
        for (const QString &program : layout.programs)
            job.programs += staging.filePath(program);
    }
    startJob();
}

void ToolUpdate::doCancel()
{
    cleanUp();
}

JobResult ToolUpdate::cancelledResult() const
{
    return JobResult::cancellation(QStringLiteral("Fetching the tools was cancelled; nothing in Clipwarden's "
                                                  "tool folders was changed."));
}

void ToolUpdate::startJob()
{
    const ToolJob &job = m_jobs[m_current];
    Q_EMIT progress(job.tool, -1);
    if (!job.tag.isEmpty()) {
        fetchChecksums();
        return;
    }
    // "latest" answers with a redirect whose address names the newest release: that address is
    // read, not fetched.
    const QUrl latest = latestReleaseAddress(job.releases);
    transfer(&ToolUpdate::onLatestTag,
             [latest](HttpsTransfer *transfer) { transfer->readRedirect(latest, maxChecksumBytes); });
}

QUrl ToolUpdate::releaseFile(const QString &file) const
{
    const ToolJob &job = m_jobs[m_current];
    return releaseFileAddress(job.releases, job.tag, file);
}

void ToolUpdate::transfer(void (ToolUpdate::*then)(const TransferResult &),
                          const std::function<void(HttpsTransfer *)> &begin)
{
    m_transfer = new HttpsTransfer(&m_network,
                                   {m_setup.allowLoopbackHttp, m_setup.extraCaCertificates, m_setup.stallTimeoutMs},
                                   this);
    connect(m_transfer, &HttpsTransfer::finished, this, [this, then](const TransferResult &result) {
        // The transfer is the sender; it goes once this has returned.
        m_transfer->deleteLater();
        m_transfer = nullptr;
        if (result.status != TransferResult::Status::Done) {
            fail(result.errorText);
            return;
        }
        (this->*then)(result);
    });
    begin(m_transfer);
}

void ToolUpdate::onLatestTag(const TransferResult &result)
{
    const QUrl latest = latestReleaseAddress(m_jobs[m_current].releases);
    if (result.location.isEmpty()) {
        fail(QStringLiteral("%1 did not point to the newest release.").arg(shown(latest)));
        return;
    }
    const QString tag = releaseTagOf(result.location);
    if (tag.isEmpty()) {
        fail(QStringLiteral("%1 did not point to the newest release (it pointed to \"%2\").")
                 .arg(shown(latest), shown(result.location)));
        return;
    }
    m_jobs[m_current].tag = tag;
    fetchChecksums();
}

void ToolUpdate::fetchChecksums()
{
    const QUrl address = releaseFile(m_jobs[m_current].checksums.file);
    transfer(&ToolUpdate::onChecksums,
             [address](HttpsTransfer *transfer) { transfer->toMemory(address, maxChecksumBytes); });
}

void ToolUpdate::onChecksums(const TransferResult &result)
{
    ToolJob &job = m_jobs[m_current];
    if (job.checksums.listsByName) {
        job.sha256 = checksumListed(result.data, job.asset);
        if (job.sha256.isEmpty()) {
            fail(QStringLiteral("The checksums published with release %1 (%2) list no %3.")
                     .arg(job.tag, job.checksums.file, job.asset));
            return;
        }
    } else {
        job.sha256 = firstChecksum(result.data);
        if (job.sha256.isEmpty()) {
            fail(QStringLiteral("%1 of release %2 holds no SHA-256 checksum.").arg(job.checksums.file, job.tag));
            return;
        }
    }
    const QUrl address = releaseFile(job.asset);
    const QString file = QDir(m_staging->path()).filePath(job.asset);
    const qint64 limit = m_setup.maxDownloadBytes;
    transfer(&ToolUpdate::onArchive, [this, address, file, limit](HttpsTransfer *transfer) {
        connect(transfer, &HttpsTransfer::progress, this,
                [this](int percent) { Q_EMIT progress(m_jobs[m_current].tool, percent); });
        transfer->toFile(address, file, limit);
    });
}

void ToolUpdate::onArchive(const TransferResult &)
{
    const ToolJob &job = m_jobs[m_current];
    ReleaseUnpack release;
    release.archive = QDir(m_staging->path()).filePath(job.asset);
    release.asset = job.asset;
    release.tag = job.tag;
    release.sha256 = job.sha256;
    const ReleaseLayout layout = releaseLayout(job.tool, job.asset);
    for (qsizetype i = 0; i < layout.entries.size(); ++i)
        release.entries += ReleaseUnpack::Entry{layout.entries[i].archiveEntry, job.staged[i]};
    release.programs = job.programs;
    release.maxUnpackedBytes = m_setup.maxUnpackedBytes;

    // Hashing and unpacking a large release takes seconds: the window must go on meanwhile. The
    // work holds the fetch folder too, so that a cancel lets it go only once the work has stopped.
    m_work = std::make_unique<FetchWork>([release, staging = m_staging](const StopFlag &stop) {
        return checkAndUnpack(release, stop);
    });
    connect(m_work.get(), &FetchWork::finished, this, &ToolUpdate::onUnpacked);
    m_work->start();
}

void ToolUpdate::onUnpacked()
{
    if (const JobResult result = m_work->result(); !result.succeeded()) {
        fail(result.errorText);
        return;
    }
    m_probed = 0;
    probeNext();
}

void ToolUpdate::probeNext()
{
    const ToolJob &job = m_jobs[m_current];
    m_probe = std::make_unique<ToolProbe>();
    connect(m_probe.get(), &ToolProbe::finished, this, &ToolUpdate::onProbed);
    m_probe->start(job.tool, job.programs[m_probed], m_setup.runTimeoutMs);
}

void ToolUpdate::onProbed()
{
    // The probe is the sender; it goes once this slot has returned.
    ToolProbe *probe = m_probe.release();
    probe->deleteLater();
    ToolJob &job = m_jobs[m_current];
    if (!probe->result().succeeded()) {
        const QString what = job.programs.size() > 1
            ? QStringLiteral("%1 (%2)").arg(toolName(job.tool), QFileInfo(job.programs[m_probed]).fileName())
            : toolName(job.tool);
        fail(QStringLiteral("The fetched %1 (release %2) does not run as it should. %3")
                 .arg(what, job.tag, probe->result().errorText));
        return;
    }
    if (m_probed == 0)
        job.version = probe->version();
    if (++m_probed < job.programs.size()) {
        probeNext();
        return;
    }
    ++m_current;
    if (m_current < m_jobs.size())
        startJob();
    else
        install();
}

void ToolUpdate::install()
{
    // Every tool has passed; now all of them go in, or none does.
    QList<ToolMove> moves;
    for (const ToolJob &job : std::as_const(m_jobs))
        for (qsizetype i = 0; i < job.staged.size(); ++i)
            moves += ToolMove{job.staged[i], job.placed[i]};
    if (const Result<> swapped = swapAllIn(moves); !swapped) {
        failAll(swapped.reason());
        return;
    }

    const QDir target(m_target);
    for (const ToolJob &job : std::as_const(m_jobs)) {
        const QString program = target.filePath(releaseLayout(job.tool, job.asset).programs.first());
        m_installed += Installed{job.tool, job.version, QDir::cleanPath(program)};
    }
    // The staging folder now holds the tools that were replaced.
    m_staging.reset();
    emitResult(JobResult::success());
}

void ToolUpdate::fail(const QString &reason)
{
    failWith(toolName(m_jobs[m_current].tool), reason);
}

void ToolUpdate::failAll(const QString &reason)
{
    QStringList names;
    for (const ToolJob &job : std::as_const(m_jobs))
        names += toolName(job.tool);
    failWith(names.join(QStringLiteral(" and ")), reason);
}

void ToolUpdate::failWith(const QString &what, const QString &reason)
{
    if (!isRunning())
        return;
    cleanUp();
    emitResult(JobResult::failure(
        QStringLiteral("Clipwarden could not fetch %1; nothing in its tool folders was changed.\n%2")
            .arg(what, reason)));
}

void ToolUpdate::cleanUp()
{
    if (m_transfer) {
        // Closes the archive before its folder goes; the object itself may be inside its signal.
        m_transfer->abort();
        m_transfer->disconnect(this);
        m_transfer->deleteLater();
        m_transfer = nullptr;
    }
    if (m_probe) {
        m_probe->disconnect(this);
        m_probe.reset(); // ends the child
    }
    if (m_work) {
        // Returns at once; the work stops at its next block, and the destructor waits for that.
        m_work->disconnect(this);
        m_work->cancel();
    }
    m_staging.reset();
}
