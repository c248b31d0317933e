#pragma once

#include <functional>
#include <memory>

#include <QCryptographicHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "httpstransfer.h"
#include "job.h"
#include "npmpackage.h"
#include "releasesignature.h"
#include "releasesources.h"
#include "toolprobe.h"

class HttpsTransfer;
class UpdateFolder;

// Where ToolUpdate fetches from, where it puts what it fetched, and how far it goes. standard()
// gives the real release pages and tool folders; tests put loopback stand-ins here.
struct ToolUpdateSetup
{
    // yt-dlp's releases address: "<it>/latest" redirects to "<it>/tag/<tag>", and the files of a
    // release are at "<it>/download/<tag>/<file>". Only https (see allowLoopbackHttp).
    QUrl ytDlpReleases;
    // The npm registry Deno's packages come from (see npmpackage.h). Only https.
    QUrl denoRegistry;

    // In order of preference; the first one that can be written receives the tools. Lookup
    // (ToolPaths::locateIn) must be given the same list.
    QStringList toolFolders;

    // The only key yt-dlp's checksums may be signed with: its maintainers' (standard()), or a
    // test's own. Without one, no yt-dlp is fetched.
    SigningKey ytDlpSigningKey;
    // The only key the registry's descriptions of Deno may be signed with: npm's (standard()), or
    // a test's own.
    RegistryKey npmRegistryKey;

    // Trusted in addition to the system's certificate authorities.
    QList<QSslCertificate> extraCaCertificates;
    // Plain http is accepted too where it goes to this computer, for the releases addresses and
    // the redirects alike. Only for tests' stand-ins; standard() leaves it off.
    bool allowLoopbackHttp = false;

    qint64 maxDownloadBytes = 300LL * 1024 * 1024;
    qint64 maxUnpackedBytes = 1024LL * 1024 * 1024;
    int stallTimeoutMs = 30000; // a transfer's stall window (see HttpsTransfer)
    int runTimeoutMs = 60000;   // for a yt-dlp's or a fetched program's first "--version"

    static ToolUpdateSetup standard();
};

// Fetches the current release of yt-dlp and/or Deno and installs it into a tool folder. Each one
// is downloaded into a folder of its own inside the tool folder, hashed against a digest its
// maker or its registry signed (yt-dlp: the checksum list its maintainers signed, see
// checkSignature(); Deno: the npm registry's signed description, see checkedNpmRelease()),
// unpacked, and only then run once, from that folder, where it must say it is the version it came
// as. A release older than the tool in use, or than a floor, is not fetched at all (see
// ReleaseVersion). Only when every requested tool has passed are they swapped into place. So a fetch that fails, is cancelled or does not match leaves the
// tools that were there exactly as they were, and leaves no temporary files. Where a program was
// killed during a fetch, the next fetch into that tool folder removes the folder it left (see
// UpdateFolder). One object serves one fetch: a sequence of parts, one at a time (a transfer, the
// file work on a worker thread, a first run of a fetched program), each a job of its own.
class ToolUpdate : public Job
{
    Q_OBJECT

public:
    struct Installed
    {
        Tool tool;
        QString version; // as the tool printed it: "2025.10.22", "2.5.6"
        QString path;    // the program, now in place
    };

    // Fetches the given tools (the caller decides: yt-dlp, Deno where ToolProbe finds no usable
    // one).
    explicit ToolUpdate(const QList<Tool> &tools, QObject *parent = nullptr); // ToolUpdateSetup::standard()
    ToolUpdate(const QList<Tool> &tools, const ToolUpdateSetup &setup, QObject *parent = nullptr);
    // A running fetch ends as if cancelled, without finished(); where a hash or unpacking is under
    // way, this waits the moment it takes to stop and remove the fetch folder.
    ~ToolUpdate() override;

    // Where it failed, result() says which tool failed and why; cancel() ends it at once, leaving
    // the tools as they were; where a hash or unpacking is under way, its thread stops at its next
    // block and then removes the fetch folder.
    void start() override;

    // After a successful finish: what is now in place, in the order asked for.
    QList<Installed> installed() const { return m_installed; }

Q_SIGNALS:
    // percent is 0..100 of the tool's download, or -1 while that is not known.
    void progress(Tool tool, int percent);

protected:
    void doCancel() override;
    JobResult cancelledResult() const override;

private:
    // One tool on its way: where it comes from and where it waits to be swapped in.
    struct ToolJob
    {
        Tool tool;
        QUrl source;       // yt-dlp's releases address, or the npm registry
        QString asset;     // the archive's file name
        QString tag;       // the release's name: yt-dlp's tag, Deno's version as the registry signed it
        QByteArray sums;   // yt-dlp's checksum list, until it is believed
        QByteArray digest; // of the archive, once believed
        QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha256;
        QString digestSource; // whose word the digest is, for a reason
        QStringList staged;   // unpacked, inside m_staging: a file or folder each
        QStringList placed;   // where each of them goes in the target folder
        QStringList programs; // what is run once, in order, before it counts as verified
        QString version;
        QString inUse; // the version of the yt-dlp that runs now, where it said one
    };

    void startJob();
    void fetchLatest();
    // Starts transfer as the next part; then runs where it succeeded, the tool fails where not.
    void transfer(HttpsTransfer *transfer, void (ToolUpdate::*then)(const HttpsTransfer &));
    HttpsTransfer::Rules transferRules() const;
    void onLatestTag(const HttpsTransfer &transfer);
    void fetchChecksums();
    void onChecksums(const HttpsTransfer &transfer);
    void onSignature(HttpsTransfer &transfer);
    void useChecksums();
    void onDenoDescription(const HttpsTransfer &transfer);
    void fetchArchive(const QUrl &address);
    void onArchive(const HttpsTransfer &transfer);
    void probeNext();
    void onProbed(const ToolProbe &probe);
    void install();
    QUrl releaseFile(const QString &file) const;

    void fail(const QString &reason);    // the current tool's
    void failAll(const QString &reason); // before or after the tools' own steps
    void failWith(const QString &what, const QString &reason);
    void cleanUp();

    QList<Tool> m_tools;
    ToolUpdateSetup m_setup;
    QNetworkAccessManager m_network;
    // Inside the target folder. Shared with the file work while it runs: whichever lets go last
    // removes it, so it never goes while the work still writes into it.
    std::shared_ptr<UpdateFolder> m_staging;
    QString m_target;
    QList<ToolJob> m_jobs;
    qsizetype m_current = 0;
    qsizetype m_probed = 0; // of the current job's programs
    QList<Installed> m_installed;
};
