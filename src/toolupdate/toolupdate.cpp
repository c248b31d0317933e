#include "toolupdate.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "httpstransfer.h"
#include "npmpackage.h"
#include "releaseversion.h"
#include "toolinstall.h"
#include "toolpaths.h"
#include "toolsource.h"
#include "updatefolder.h"
#include "workerjob.h"

namespace {

// For the "latest" redirect, the checksum files and the registry's descriptions; a release's
// archives have their own limit.
constexpr qint64 maxChecksumBytes = 1024 * 1024;

QString shown(const QUrl &url)
{
    return url.toDisplayString();
}

} // namespace

ToolUpdateSetup ToolUpdateSetup::standard()
{
    ToolUpdateSetup setup;
    setup.ytDlpReleases = standardYtDlpReleases();
    setup.denoRegistry = standardNpmRegistry();
    setup.toolFolders = standardToolFolders();
    setup.ytDlpSigningKey = ::ytDlpSigningKey();
    setup.npmRegistryKey = ::npmRegistryKey();
    return setup;
}

ToolUpdate::ToolUpdate(const QList<Tool> &tools, QObject *parent)
    : ToolUpdate(tools, ToolUpdateSetup::standard(), parent)
{
}

ToolUpdate::ToolUpdate(const QList<Tool> &tools, const ToolUpdateSetup &setup, QObject *parent)
    : Job(parent)
    , m_tools(tools)
    , m_setup(setup)
{
}

ToolUpdate::~ToolUpdate()
{
    // The parts first: a transfer closes its file before the fetch folder may go.
    abandon();
    cleanUp();
}

void ToolUpdate::start()
{
    setRunning();

    for (Tool tool : std::as_const(m_tools)) {
        if (std::any_of(m_jobs.cbegin(), m_jobs.cend(), [tool](const ToolJob &job) { return job.tool == tool; }))
            continue;
        ToolJob job;
        job.tool = tool;
        job.source = tool == Tool::YtDlp ? m_setup.ytDlpReleases : m_setup.denoRegistry;
        m_jobs += job;
    }
    for (m_current = 0; m_current < m_jobs.size(); ++m_current) {
        const ToolJob &job = m_jobs[m_current];
        if (!isAllowedAddress(job.source, m_setup.allowLoopbackHttp)) {
            fail(QStringLiteral("%1 is not a secure (https) address.").arg(shown(job.source)));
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
        failAll(chosen.error());
        return;
    }
    m_staging = std::move(chosen.value().staging);
    m_target = chosen.value().folder;
    m_current = 0;
    const QDir target(m_target);
    const QDir staging(m_staging->path());
    for (ToolJob &job : m_jobs) {
        const ReleaseLayout layout = releaseLayout(job.tool);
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
    abandonParts();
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
    if (job.tool == Tool::Deno) {
        // Deno is fetched only where none that yt-dlp can use is there: the registry's newest, as
        // it describes and signs it.
        transfer(HttpsTransfer::toMemory(&m_network, transferRules(),
                                         packageLatestAddress(job.source, denoPackage().package), maxChecksumBytes),
                 &ToolUpdate::onDenoDescription);
        return;
    }
    // A yt-dlp release must be no older than the yt-dlp that runs now, which says its version.
    const QString inUse = ToolPaths::locateIn(m_setup.toolFolders).ytDlp;
    if (inUse.isEmpty()) {
        fetchLatest();
        return;
    }
    startChild<ToolProbe>(new ToolProbe(Tool::YtDlp, inUse, m_setup.runTimeoutMs), [this](ToolProbe &probe) {
        m_jobs[m_current].inUse = probe.version();
        fetchLatest();
    });
}

void ToolUpdate::fetchLatest()
{
    const ToolJob &job = m_jobs[m_current];
    // "latest" answers with a redirect whose address names the newest release: that address is
    // read, not fetched.
    transfer(HttpsTransfer::readRedirect(&m_network, transferRules(), latestReleaseAddress(job.source), maxChecksumBytes),
             &ToolUpdate::onLatestTag);
}

QUrl ToolUpdate::releaseFile(const QString &file) const
{
    const ToolJob &job = m_jobs[m_current];
    return releaseFileAddress(job.source, job.tag, file);
}

HttpsTransfer::Rules ToolUpdate::transferRules() const
{
    return {m_setup.allowLoopbackHttp, m_setup.extraCaCertificates, m_setup.stallTimeoutMs};
}

void ToolUpdate::transfer(HttpsTransfer *transfer, void (ToolUpdate::*then)(const HttpsTransfer &))
{
    startChild<HttpsTransfer>(transfer, [this, then](HttpsTransfer &done) {
        if (!done.result().succeeded()) {
            fail(done.result().errorText);
            return;
        }
        (this->*then)(done);
    });
}

void ToolUpdate::onLatestTag(const HttpsTransfer &redirect)
{
    const QUrl latest = latestReleaseAddress(m_jobs[m_current].source);
    if (redirect.location().isEmpty()) {
        fail(QStringLiteral("%1 did not point to the newest release.").arg(shown(latest)));
        return;
    }
    const QString tag = releaseTagOf(redirect.location());
    if (tag.isEmpty()) {
        fail(QStringLiteral("%1 did not point to the newest release (it pointed to \"%2\").")
                 .arg(shown(latest), shown(redirect.location())));
        return;
    }
    ToolJob &job = m_jobs[m_current];
    if (const QString refusal = ReleaseVersion::ytDlpRefusal(tag, job.inUse); !refusal.isEmpty()) {
        fail(refusal);
        return;
    }
    job.tag = tag;
    fetchChecksums();
}

void ToolUpdate::fetchChecksums()
{
    transfer(HttpsTransfer::toMemory(&m_network, transferRules(), releaseFile(ytDlpChecksumFile()), maxChecksumBytes),
             &ToolUpdate::onChecksums);
}

void ToolUpdate::onChecksums(const HttpsTransfer &sums)
{
    m_jobs[m_current].sums = sums.data();
    // A release whose files were replaced together with their checksums would pass the hash: the
    // checksums count only once their maintainers' signature says they are theirs.
    startChild<HttpsTransfer>(HttpsTransfer::toMemory(&m_network, transferRules(), releaseFile(ytDlpSignatureFile()),
                                                      maxChecksumBytes),
                              [this](HttpsTransfer &done) { onSignature(done); });
}

void ToolUpdate::onSignature(HttpsTransfer &signature)
{
    const ToolJob &job = m_jobs[m_current];
    const QString name = toolName(job.tool);
    const QString untrusted = QStringLiteral("so its files cannot be trusted");
    if (!signature.result().succeeded()) {
        fail(QStringLiteral("The signature of %1's release %2 (%3) could not be fetched, %4. %5")
                 .arg(name, job.tag, ytDlpSignatureFile(), untrusted, signature.result().errorText));
        return;
    }
    const SigningKey &key = m_setup.ytDlpSigningKey;
    const auto checked = checkSignature(job.sums, signature.data(), key);
    if (checked) {
        useChecksums();
        return;
    }
    switch (checked.error().kind) {
    case SignatureDoubt::Kind::Unreadable:
        fail(QStringLiteral("The signature of %1's release %2 (%3) is damaged or no signature at all, %4.")
                 .arg(name, job.tag, ytDlpSignatureFile(), untrusted));
        return;
    case SignatureDoubt::Kind::OtherKey:
        fail(QStringLiteral("The checksums of %1's release %2 are not signed with its maintainers' key (%3), %4.")
                 .arg(name, job.tag, shownFingerprint(key.fingerprint), untrusted));
        return;
    case SignatureDoubt::Kind::WeakHash:
        fail(QStringLiteral("The checksums of %1's release %2 are signed over %3, a hash too weak to rely on, %4.")
                 .arg(name, job.tag, checked.error().hash, untrusted));
        return;
    case SignatureDoubt::Kind::Mismatch:
        fail(QStringLiteral("The checksums of %1's release %2 are not the ones its maintainers signed, %3.")
                 .arg(name, job.tag, untrusted));
        return;
    case SignatureDoubt::Kind::Expired:
        fail(QStringLiteral("The signature of %1's release %2 has expired, %3.").arg(name, job.tag, untrusted));
        return;
    case SignatureDoubt::Kind::BadKey:
        break;
    }
    fail(QStringLiteral("Clipwarden's copy of the %1 maintainers' key is damaged. Reinstall Clipwarden to fetch %1.")
             .arg(name));
}

void ToolUpdate::useChecksums()
{
    ToolJob &job = m_jobs[m_current];
    job.asset = ytDlpReleaseAsset();
    const ChecksumLookup lookup = checksumListed(job.sums, job.asset);
    switch (lookup.found) {
    case ChecksumLookup::Found::One:
        break;
    case ChecksumLookup::Found::None:
        fail(QStringLiteral("The checksums published with release %1 (%2) list no %3.")
                 .arg(job.tag, ytDlpChecksumFile(), job.asset));
        return;
    case ChecksumLookup::Found::Contradictory:
        fail(QStringLiteral("The checksums published with release %1 (%2) give two different ones for %3, so "
                            "neither can be trusted.")
                 .arg(job.tag, ytDlpChecksumFile(), job.asset));
        return;
    }
    job.algorithm = QCryptographicHash::Sha256;
    job.digest = QByteArray::fromHex(lookup.sha256);
    job.digestSource = QStringLiteral("the SHA-256 checksum published with it");
    fetchArchive(releaseFile(job.asset));
}

void ToolUpdate::onDenoDescription(const HttpsTransfer &description)
{
    ToolJob &job = m_jobs[m_current];
    const QString package = denoPackage().package;
    const Result<NpmRelease> release = checkedNpmRelease(description.data(), package, m_setup.npmRegistryKey);
    if (!release) {
        fail(release.error());
        return;
    }
    // The version is the registry's signed word: an older one is not fetched, and the program must
    // say it is this one.
    if (const QString refusal = ReleaseVersion::denoRefusal(release->version); !refusal.isEmpty()) {
        fail(refusal);
        return;
    }
    job.tag = release->version;
    job.asset = packageArchiveName(package, job.tag);
    job.algorithm = QCryptographicHash::Sha512;
    job.digest = release->sha512;
    job.digestSource = QStringLiteral("the SHA-512 digest the npm registry signed");
    fetchArchive(packageArchiveAddress(job.source, package, job.tag));
}

void ToolUpdate::fetchArchive(const QUrl &address)
{
    const QString file = QDir(m_staging->path()).filePath(m_jobs[m_current].asset);
    HttpsTransfer *archive = HttpsTransfer::toFile(&m_network, transferRules(), address, file, m_setup.maxDownloadBytes);
    connect(archive, &HttpsTransfer::progress, this, [this](int percent) { Q_EMIT progress(m_jobs[m_current].tool, percent); });
    transfer(archive, &ToolUpdate::onArchive);
}

void ToolUpdate::onArchive(const HttpsTransfer &)
{
    const ToolJob &job = m_jobs[m_current];
    ReleaseUnpack release;
    release.archive = QDir(m_staging->path()).filePath(job.asset);
    release.asset = job.asset;
    release.tag = job.tag;
    release.algorithm = job.algorithm;
    release.digest = job.digest;
    release.digestSource = job.digestSource;
    const ReleaseLayout layout = releaseLayout(job.tool);
    release.format = layout.format;
    for (qsizetype i = 0; i < layout.entries.size(); ++i)
        release.entries += ReleaseUnpack::Entry{layout.entries[i].archiveEntry, job.staged[i]};
    release.programs = job.programs;
    release.maxUnpackedBytes = m_setup.maxUnpackedBytes;

    // Hashing and unpacking a large release takes seconds: the window must go on meanwhile. The
    // work holds the fetch folder too, so that a cancel lets it go only once the work has stopped.
    auto *work = new WorkerJob([release, staging = m_staging](const StopFlag &stop) {
        return checkAndUnpack(release, stop);
    });
    startChild<WorkerJob>(work, [this](WorkerJob &done) {
        if (!done.result().succeeded()) {
            fail(done.result().errorText);
            return;
        }
        m_probed = 0;
        probeNext();
    });
}

void ToolUpdate::probeNext()
{
    const ToolJob &job = m_jobs[m_current];
    startChild<ToolProbe>(new ToolProbe(job.tool, job.programs[m_probed], m_setup.runTimeoutMs),
                          [this](ToolProbe &probe) { onProbed(probe); });
}

void ToolUpdate::onProbed(const ToolProbe &probe)
{
    ToolJob &job = m_jobs[m_current];
    if (!probe.result().succeeded()) {
        const QString what = job.programs.size() > 1
            ? QStringLiteral("%1 (%2)").arg(toolName(job.tool), QFileInfo(job.programs[m_probed]).fileName())
            : toolName(job.tool);
        fail(QStringLiteral("The fetched %1 (release %2) does not run as it should. %3")
                 .arg(what, job.tag, probe.result().errorText));
        return;
    }
    if (m_probed == 0) {
        job.version = probe.version();
        // yt-dlp's signature vouches for the program, not for the release's name: an old program
        // under a new name is an old release. Deno's version is signed, and must be the one it
        // says.
        if (job.version != job.tag) {
            fail(job.tool == Tool::YtDlp
                     ? QStringLiteral("The fetched yt-dlp says it is version %1, not %2, the release it came as, so "
                                      "it was not used.")
                           .arg(job.version, job.tag)
                     : QStringLiteral("The fetched Deno says it is version %1, not %2, the version the npm registry "
                                      "signed, so it was not used.")
                           .arg(job.version, job.tag));
            return;
        }
    }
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
        failAll(swapped.error());
        return;
    }

    const QDir target(m_target);
    for (const ToolJob &job : std::as_const(m_jobs)) {
        const QString program = target.filePath(releaseLayout(job.tool).programs.first());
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
    // The parts are abandoned by now: a transfer has closed its file, and file work stops at its
    // next block, holding the fetch folder until then.
    m_staging.reset();
}
