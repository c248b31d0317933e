#include "toolupdate.h"

#include <algorithm>
#include <cerrno>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>

#include "fetcherror.h"
#include "fetchfolder.h"
#include "fetchtools.h"
#include "systemerror.h"
#include "toolarchive.h"
#include "toolswap.h"

namespace {

// The projects' release pages; every file is fetched from below these.
const QString ytDlpReleasesAddress = QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases");
const QString denoReleasesAddress = QStringLiteral("https://github.com/denoland/deno/releases");
const QString ffmpegReleasesAddress = QStringLiteral("https://github.com/yt-dlp/FFmpeg-Builds/releases");

const QString ytDlpChecksums = QStringLiteral("SHA2-256SUMS");
const QString ffmpegChecksums = QStringLiteral("checksums.sha256");
// FFmpeg-Builds names the files of its other releases after the build; those of this tag keep
// their names.
const QString ffmpegTag = QStringLiteral("latest");
constexpr qint64 maxChecksumBytes = 1024 * 1024;

const QStringList ffmpegPrograms{QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")};

// https everywhere; plain http only where a test's stand-in asks for it and nothing leaves this
// computer.
bool isAllowedAddress(const QUrl &url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    return allowLoopbackHttp && url.scheme() == u"http" && QHostAddress(url.host()).isLoopback();
}

QUrl below(QUrl base, const QString &tail)
{
    QString path = base.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    base.setPath(path + u'/' + tail);
    base.setQuery(QString());
    base.setFragment(QString());
    return base;
}

QString shown(const QUrl &url)
{
    return url.toDisplayString();
}

QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat);
}

bool isRedirect(int status)
{
    return status >= 300 && status < 400;
}

// "<64 hex>  <file name>" per line, as sha256sum writes it ('*' marks binary mode).
QByteArray checksumListed(const QByteArray &sums, const QString &fileName)
{
    static const QRegularExpression line(QStringLiteral("^([0-9A-Fa-f]{64}) [ *](.+?)\\s*$"),
                                         QRegularExpression::MultilineOption);
    auto matches = line.globalMatch(QString::fromUtf8(sums));
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.captured(2) == fileName)
            return match.captured(1).toLatin1();
    }
    return {};
}

// A ".sha256sum" file holds the hash among other words, in whatever layout its tool printed.
QByteArray firstChecksum(const QByteArray &text)
{
    static const QRegularExpression token(QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{64}(?![0-9A-Fa-f])"));
    return token.match(QString::fromUtf8(text)).captured(0).toLatin1();
}

} // namespace

QString releaseAsset(Tool tool)
{
    switch (tool) {
    case Tool::YtDlp:
        return ytDlpReleaseFolder() + QStringLiteral(".zip");
    case Tool::Deno:
#ifdef Q_OS_WIN
        return QStringLiteral("deno-x86_64-pc-windows-msvc.zip");
#else
        return QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
#endif
    case Tool::Ffmpeg:
        break;
    }
#ifdef Q_OS_WIN
    return QStringLiteral("ffmpeg-master-latest-win64-gpl.zip");
#else
    return {};
#endif
}

ToolUpdateSetup ToolUpdateSetup::standard()
{
    ToolUpdateSetup setup;
    setup.ytDlpReleases = QUrl(ytDlpReleasesAddress);
    setup.denoReleases = QUrl(denoReleasesAddress);
    setup.ffmpegReleases = QUrl(ffmpegReleasesAddress);
    setup.ffmpegAsset = releaseAsset(Tool::Ffmpeg);
    setup.toolFolders = standardToolFolders();
    return setup;
}

ToolUpdate::ToolUpdate(QObject *parent)
    : ToolUpdate(ToolUpdateSetup::standard(), parent)
{
}

ToolUpdate::ToolUpdate(const ToolUpdateSetup &setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
{
}

ToolUpdate::~ToolUpdate()
{
    cleanUp();
}

void ToolUpdate::start(const QList<Tool> &tools)
{
    Q_ASSERT(!m_started);
    m_started = true;

    for (Tool tool : tools) {
        if (std::any_of(m_jobs.cbegin(), m_jobs.cend(), [tool](const Job &job) { return job.tool == tool; }))
            continue;
        Job job{tool, {}, {}, {}, {}, {}, {}, {}, {}, {}};
        switch (tool) {
        case Tool::YtDlp:
            job.releases = m_setup.ytDlpReleases;
            job.asset = releaseAsset(tool);
            job.checksums = ytDlpChecksums;
            break;
        case Tool::Deno:
            job.releases = m_setup.denoReleases;
            job.asset = releaseAsset(tool);
            job.checksums = job.asset + QStringLiteral(".sha256sum");
            break;
        case Tool::Ffmpeg:
            job.releases = m_setup.ffmpegReleases;
            job.asset = m_setup.ffmpegAsset;
            job.checksums = ffmpegChecksums;
            job.tag = ffmpegTag;
            break;
        }
        m_jobs += job;
    }
    for (m_current = 0; m_current < m_jobs.size(); ++m_current) {
        const Job &job = m_jobs[m_current];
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
        finishLater(nullptr);
        return;
    }

    // Everything is fetched into a folder of its own inside the target folder, so that the last
    // step is a rename on one file system, and a failure removes that one folder.
    QStringList refusals;
    for (const QString &folder : std::as_const(m_setup.toolFolders)) {
        if (!QDir().mkpath(folder)) {
            const QFileInfo taken(folder);
            refusals += QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder),
                                                      taken.exists() && !taken.isDir()
                                                          ? QStringLiteral("a file is in its place")
                                                          : QStringLiteral("it cannot be created"));
            continue;
        }
        // What a fetch killed half-way left here goes now that no one owns it.
        FetchFolder::removeLeftovers(folder);
        auto staging = std::make_unique<FetchFolder>(folder);
        if (!staging->isValid()) {
            refusals += QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder), staging->errorString());
            continue;
        }
        m_staging = std::move(staging);
        m_target = QDir::cleanPath(folder);
        break;
    }
    if (!m_staging) {
        failAll(refusals.isEmpty() ? QStringLiteral("No tool folder is set.")
                                : QStringLiteral("Clipwarden cannot write into its tool folder %1.")
                                      .arg(refusals.join(QStringLiteral(", nor into "))));
        return;
    }
    m_current = 0;
    const QDir target(m_target);
    for (Job &job : m_jobs) {
        if (job.tool == Tool::YtDlp)
            job.placed = QStringList{target.filePath(ytDlpReleaseFolder())};
        else if (job.tool == Tool::Deno)
            job.placed = QStringList{target.filePath(denoProgram())};
        else
            for (const QString &program : ffmpegPrograms)
                job.placed += target.filePath(executableFileName(program));
    }
    startJob();
}

void ToolUpdate::cancel()
{
    if (!isRunning())
        return;
    cleanUp();
    finishLater(std::make_exception_ptr(FetchCancelled()));
}

QList<ToolUpdate::Installed> ToolUpdate::result() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_installed;
}

void ToolUpdate::startJob()
{
    m_percent = -1;
    const Job &job = m_jobs[m_current];
    Q_EMIT progress(job.tool, -1);
    if (job.tag.isEmpty())
        request(below(job.releases, QStringLiteral("latest")), Step::LatestTag);
    else
        request(releaseFile(job.checksums), Step::Checksum);
}

QUrl ToolUpdate::releaseFile(const QString &file) const
{
    const Job &job = m_jobs[m_current];
    return below(job.releases, QStringLiteral("download/%1/%2").arg(job.tag, file));
}

void ToolUpdate::request(const QUrl &url, Step step)
{
    m_step = step;
    m_received = 0;
    m_small.clear();
    if (step == Step::Archive) {
        m_download.setFileName(QDir(m_staging->path()).filePath(m_jobs[m_current].asset));
        // Unbuffered, so that a failing write says so at once, with the system's error number.
        errno = 0;
        if (!m_download.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            fail(QStringLiteral("%1 could not be written: %2.")
                     .arg(QDir::toNativeSeparators(m_download.fileName()), fileFailureText(m_download, errno)));
            return;
        }
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(m_setup.stallTimeoutMs);
    // "latest" answers with a redirect whose address names the newest release: that address is
    // read, not fetched. The files' redirects (to the download host) are followed once checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         step == Step::LatestTag ? QNetworkRequest::ManualRedirectPolicy
                                                 : QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Clipwarden"));
    if (!m_setup.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_setup.extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &ToolUpdate::onReadyRead);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ToolUpdate::onMetaData);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &ToolUpdate::onDownloadProgress);
    connect(m_reply, &QNetworkReply::redirected, this, &ToolUpdate::onRedirected);
    connect(m_reply, &QNetworkReply::finished, this, &ToolUpdate::onReplyFinished);
}

void ToolUpdate::onReadyRead()
{
    const QByteArray data = m_reply->readAll();
    m_received += data.size();
    const qint64 limit = m_step == Step::Archive ? m_setup.maxDownloadBytes : maxChecksumBytes;
    if (m_received > limit) {
        // A server that does not say the size up front is stopped as soon as it exceeds it.
        fail(QStringLiteral("%1 is larger than the %2 Clipwarden accepts.")
                 .arg(shown(m_reply->request().url()), sizeText(limit)));
        return;
    }
    if (m_step == Step::Archive) {
        // A short write is retried: only a write that fails outright leaves errno with its cause.
        for (qint64 written = 0; written < data.size();) {
            errno = 0;
            const qint64 wrote = m_download.write(data.constData() + written, data.size() - written);
            if (wrote <= 0) {
                fail(QStringLiteral("%1 could not be written: %2.")
                         .arg(QDir::toNativeSeparators(m_download.fileName()), fileFailureText(m_download, errno)));
                return;
            }
            written += wrote;
        }
    } else if (m_step == Step::Checksum) {
        m_small += data;
    }
}

void ToolUpdate::onMetaData()
{
    // A redirect's own length says nothing about the file.
    if (isRedirect(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()))
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 limit = m_step == Step::Archive ? m_setup.maxDownloadBytes : maxChecksumBytes;
    if (length.isValid() && length.toLongLong() > limit)
        fail(QStringLiteral("%1 is %2, more than the %3 Clipwarden accepts.")
                 .arg(shown(m_reply->request().url()), sizeText(length.toLongLong()), sizeText(limit)));
}

void ToolUpdate::onDownloadProgress(qint64 received, qint64 total)
{
    if (m_step != Step::Archive)
        return;
    const int percent = total > 0 ? int(std::clamp<qint64>(received * 100 / total, 0, 100)) : -1;
    if (percent == m_percent)
        return;
    m_percent = percent;
    Q_EMIT progress(m_jobs[m_current].tool, percent);
}

void ToolUpdate::onRedirected(const QUrl &url)
{
    if (!isAllowedAddress(url, m_setup.allowLoopbackHttp)) {
        fail(QStringLiteral("%1 sent Clipwarden on to %2, which is not a secure (https) address.")
                 .arg(shown(m_reply->request().url()), shown(url)));
        return;
    }
    Q_EMIT m_reply->redirectAllowed();
}

void ToolUpdate::onReplyFinished()
{
    if (m_reply->bytesAvailable() > 0) {
        onReadyRead();
        if (m_finishing)
            return;
    }
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    const QString address = shown(reply->request().url());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Every abort of ours disconnects first, so a cancelled reply here is the transfer timeout.
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
        fail(QStringLiteral("The download of %1 stalled: nothing arrived for %2 seconds.")
                 .arg(address)
                 .arg(m_setup.stallTimeoutMs / 1000.0));
        return;
    }
    if (m_step == Step::LatestTag && isRedirect(status)) {
        onLatestTag(reply);
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        if (status >= 300)
            fail(QStringLiteral("The server answered \"%1 %2\" for %3.")
                     .arg(status)
                     .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), address));
        else
            fail(QStringLiteral("%1 could not be downloaded: %2.").arg(address, reply->errorString()));
        return;
    }

    switch (m_step) {
    case Step::LatestTag:
        fail(QStringLiteral("%1 did not point to the newest release.").arg(address));
        break;
    case Step::Checksum:
        onChecksum();
        break;
    case Step::Archive:
        onArchive();
        break;
    }
}

void ToolUpdate::onLatestTag(QNetworkReply *reply)
{
    // Read raw: the parsed header is empty for a relative address, which a host may send.
    const QUrl location = reply->request().url().resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()));
    // A tag becomes part of the next addresses, so it may hold nothing but a version's characters.
    static const QRegularExpression tagPath(QStringLiteral("/releases/tag/([A-Za-z0-9][A-Za-z0-9._+-]{0,99})/?$"));
    const auto match = tagPath.match(location.path());
    if (!match.hasMatch()) {
        fail(QStringLiteral("%1 did not point to the newest release (it pointed to \"%2\").")
                 .arg(shown(reply->request().url()), shown(location)));
        return;
    }
    Job &job = m_jobs[m_current];
    job.tag = match.captured(1);
    request(releaseFile(job.checksums), Step::Checksum);
}

void ToolUpdate::onChecksum()
{
    Job &job = m_jobs[m_current];
    if (job.tool != Tool::Deno) {
        job.sha256 = checksumListed(m_small, job.asset);
        if (job.sha256.isEmpty()) {
            fail(QStringLiteral("The checksums published with release %1 (%2) list no %3.")
                     .arg(job.tag, job.checksums, job.asset));
            return;
        }
    } else {
        job.sha256 = firstChecksum(m_small);
        if (job.sha256.isEmpty()) {
            fail(QStringLiteral("%1.sha256sum of release %2 holds no SHA-256 checksum.").arg(job.asset, job.tag));
            return;
        }
    }
    request(releaseFile(job.asset), Step::Archive);
}

void ToolUpdate::onArchive()
{
    Job &job = m_jobs[m_current];
    const QString archivePath = m_download.fileName();
    errno = 0;
    if (!m_download.flush()) {
        fail(QStringLiteral("%1 could not be written: %2.")
                 .arg(QDir::toNativeSeparators(archivePath), fileFailureText(m_download, errno)));
        return;
    }
    m_download.close();

    QFile archive(archivePath);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    if (!archive.open(QIODevice::ReadOnly) || !sha256.addData(&archive)) {
        fail(QStringLiteral("%1 could not be read back: %2.").arg(QDir::toNativeSeparators(archivePath), archive.errorString()));
        return;
    }
    archive.close();
    if (sha256.result().toHex() != job.sha256.toLower()) {
        fail(QStringLiteral("%1 of release %2 does not match the SHA-256 checksum published with it, "
                            "so it was not used.")
                 .arg(job.asset, job.tag));
        return;
    }

    const QDir staging(m_staging->path());
    QString unpackFailure;
    if (job.tool == Tool::YtDlp) {
        job.staged = QStringList{staging.filePath(ytDlpReleaseFolder())};
        job.programs = QStringList{staging.filePath(ytDlpReleaseProgram())};
        unpackFailure = ToolArchive::unpackAll(archivePath, job.staged[0], m_setup.maxUnpackedBytes);
    } else if (job.tool == Tool::Deno) {
        job.staged = QStringList{staging.filePath(denoProgram())};
        job.programs = job.staged;
        unpackFailure = ToolArchive::unpackOne(archivePath, denoProgram(), job.staged[0], m_setup.maxUnpackedBytes);
    } else {
        // Only the two programs; the release's ffplay and documentation stay behind.
        QString release = job.asset;
        release.chop(QStringLiteral(".zip").size());
        for (const QString &name : ffmpegPrograms) {
            const QString file = executableFileName(name);
            job.staged += staging.filePath(file);
            unpackFailure = ToolArchive::unpackOne(archivePath, release + QStringLiteral("/bin/") + file,
                                                   job.staged.last(), m_setup.maxUnpackedBytes);
            if (!unpackFailure.isEmpty())
                break;
        }
        job.programs = job.staged;
    }
    QFile::remove(archivePath);
    if (!unpackFailure.isEmpty()) {
        fail(QStringLiteral("%1 of release %2 was not used. %3").arg(job.asset, job.tag, unpackFailure));
        return;
    }
    for (const QString &program : std::as_const(job.programs)) {
        const QFileInfo programInfo(program);
        if (!programInfo.isFile() || programInfo.isSymLink()) {
            fail(QStringLiteral("%1 of release %2 holds no program %3.")
                     .arg(job.asset, job.tag, QFileInfo(program).fileName()));
            return;
        }
        // An archive packed where files have no Unix modes still gives a program that runs.
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser
                                           | QFile::ExeGroup | QFile::ExeOther);
    }
    m_probed = 0;
    probeNext();
}

void ToolUpdate::probeNext()
{
    const Job &job = m_jobs[m_current];
    m_probe = std::make_unique<ToolProbe>();
    connect(m_probe.get(), &ToolProbe::finished, this, &ToolUpdate::onProbed);
    m_probe->start(job.tool, job.programs[m_probed], m_setup.runTimeoutMs);
}

void ToolUpdate::onProbed()
{
    // The probe is the sender; it goes once this slot has returned.
    ToolProbe *probe = m_probe.release();
    probe->deleteLater();
    Job &job = m_jobs[m_current];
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
    struct Swap
    {
        QString staged;
        QString placed;
        bool hadOld;
    };
    QList<Swap> done;
    for (const Job &job : std::as_const(m_jobs)) {
        for (qsizetype i = 0; i < job.staged.size(); ++i) {
            const QFileInfo old(job.placed[i]);
            const Swap swap{job.staged[i], job.placed[i], old.exists() || old.isSymLink()};
            const QString failure = swapTool(swap.staged, swap.placed);
            if (failure.isEmpty()) {
                done += swap;
                continue;
            }
            for (auto back = done.crbegin(); back != done.crend(); ++back) {
                if (back->hadOld)
                    swapTool(back->staged, back->placed);
                else
                    swapTool(back->placed, back->staged);
            }
            failAll(failure);
            return;
        }
    }

    for (const Job &job : std::as_const(m_jobs)) {
        const QString program = job.tool == Tool::YtDlp ? QDir(m_target).filePath(ytDlpReleaseProgram()) : job.placed[0];
        m_installed += Installed{job.tool, job.version, QDir::cleanPath(program)};
    }
    // The staging folder now holds the tools that were replaced.
    m_staging.reset();
    finishLater(nullptr);
}

void ToolUpdate::fail(const QString &reason)
{
    failWith(toolName(m_jobs[m_current].tool), reason);
}

void ToolUpdate::failAll(const QString &reason)
{
    QStringList names;
    for (const Job &job : std::as_const(m_jobs))
        names += toolName(job.tool);
    failWith(names.join(QStringLiteral(" and ")), reason);
}

void ToolUpdate::failWith(const QString &what, const QString &reason)
{
    if (m_finishing)
        return;
    cleanUp();
    finishLater(std::make_exception_ptr(
        FetchError(QStringLiteral("Clipwarden could not fetch %1; the tools already in place were left as they were.\n%2")
                       .arg(what, reason))));
}

void ToolUpdate::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void ToolUpdate::cleanUp()
{
    dropReply();
    if (m_probe) {
        m_probe->disconnect(this);
        m_probe.reset(); // ends the child
    }
    m_download.close();
    m_staging.reset();
}

void ToolUpdate::finishLater(std::exception_ptr failure)
{
    Q_ASSERT(!m_finishing);
    m_finishing = true;
    m_failure = failure;
    // From the event loop, so that whoever handles finished() is never inside start() or a
    // reply's signal, and may delete this object with deleteLater().
    QMetaObject::invokeMethod(this, &ToolUpdate::finished, Qt::QueuedConnection);
}
