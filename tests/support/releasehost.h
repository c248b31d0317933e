#pragma once

#include <memory>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include "npmsigner.h"
#include "testsigner.h"

// A stand-in for a release host on 127.0.0.1, over plain HTTP or TLS. For each project it answers
// "/<project>/releases/latest" with a redirect to "/<project>/releases/tag/<tag>", and
// "/<project>/releases/download/<tag>/<file>" with a redirect to "/assets/<project>/<file>",
// the way the real host hands downloads to another one. It stands in for the npm registry too,
// at registry(): "<registry>/<package>/latest" answers the package's description and
// "<registry>/<package>/-/<archive>" its archive, a file of the project "npm". Each file can be
// made to misbehave. It runs on the thread that created it, inside the test's event loop.
class ReleaseHost : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Serve,           // the whole file with its length
        Missing,         // 404
        Stall,           // its length and the first half, then nothing more
        Slow,            // 4 KB every 20 ms
        NoLength,        // no length; the end of the connection ends the file
        RedirectToPlain, // its download redirect leads to plain http on another host
        RedirectToLoopbackHttp, // its download redirect leads to plain http on 127.0.0.1
        StallAfterRedirect, // its download redirect leads to an address that never answers
        RedirectLoop,       // its download redirect leads to an address that redirects back
        EndlessRedirect,    // its download redirect's body never ends
        EndlessRedirectWithoutLocation, // its download answers a redirect with no Location, and a body that never ends
        Trickle,            // its length, then a byte every 20 ms
    };
    // How "latest" names the newest release's address in its redirect.
    enum class Location {
        Absolute,     // "<scheme>://127.0.0.1:<port>/<project>/releases/tag/<tag>"
        FromRoot,     // "/<project>/releases/tag/<tag>"
        FromReleases, // "tag/<tag>", relative to ".../releases/latest"
    };
    Q_ENUM(Location)

    explicit ReleaseHost(QObject *parent = nullptr);
    ~ReleaseHost() override;

    bool listen();
    bool listenTls(const QSslCertificate &certificate, const QSslKey &key);

    // What ToolUpdateSetup takes as the project's releases address.
    QUrl releases(const QString &project) const;

    void publish(const QString &project, const QString &tag) { m_tags.insert(project, tag); }
    // A good release the way the project publishes one: tag as its newest release, holding asset
    // and the checksum file the project puts beside it (see addChecksum()).
    void publishRelease(const QString &project, const QString &tag, const QString &asset, const QByteArray &content);
    // yt-dlp's checksum file, naming hash (hex) as asset's SHA-256: "SHA2-256SUMS", a list that
    // names another file first, with its signature "SHA2-256SUMS.sig" made by signer(). For the
    // project "yt-dlp" alone.
    void addChecksum(const QString &project, const QString &asset, const QByteArray &hash);
    // Who signs yt-dlp's checksums here; a test's fetch trusts its key (TestSigner::signingKey()).
    const TestSigner &signer() const { return m_signer; }

    // What ToolUpdateSetup takes as the npm registry.
    QUrl registry() const;
    // A package's newest version as the registry publishes it: its archive, and its description
    // naming version and the archive's digest, signed by npmSigner().
    void publishPackage(const QString &package, const QString &version, const QByteArray &archive);
    // Serves description as the package's newest one, whatever it says.
    void setPackageDescription(const QString &package, const QByteArray &description);
    // Who signs the registry's descriptions here; a test's fetch trusts its key.
    const NpmSigner &npmSigner() const { return m_npmSigner; }
    void setLatestLocation(Location location) { m_location = location; }
    // "latest" sends its redirect with a body that never ends.
    void setLatestBodyEndless() { m_latestEndless = true; }
    void addFile(const QString &project, const QString &file, const QByteArray &content,
                 Behaviour behaviour = Behaviour::Serve);
    void setBehaviour(const QString &project, const QString &file, Behaviour behaviour);
    // Serves the file at path, read a piece at a time, for a release too large to hold in memory.
    void addFileOnDisk(const QString &project, const QString &file, const QString &path);

    // What is served as project's file (before any misbehaviour).
    QByteArray fileContent(const QString &project, const QString &file) const
    {
        return m_files.value(project + u'/' + file).content;
    }

    // The paths asked for, in order.
    QStringList requests() const { return m_requests; }

private:
    struct File
    {
        QByteArray content;
        Behaviour behaviour = Behaviour::Serve;
        QString path; // on disk instead of content
    };

    void onConnection();
    void answer(QTcpSocket *socket, const QByteArray &path);
    static void sendFromDisk(QTcpSocket *socket, const QString &path);
    // The head, then a body that goes on for as long as the other side is there.
    static void sendEndless(QTcpSocket *socket, const QByteArray &head);

    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme = QStringLiteral("http");
    QHash<QString, QString> m_tags;
    Location m_location = Location::Absolute;
    bool m_latestEndless = false;
    QHash<QString, File> m_files; // "<project>/<file>"
    QStringList m_requests;
    TestSigner m_signer;
    QHash<QString, QByteArray> m_descriptions; // by package
    NpmSigner m_npmSigner;
};
