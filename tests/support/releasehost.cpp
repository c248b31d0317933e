/*
 * Serves a small HTTP/1.1 over a QTcpServer or QSslServer on the loopback address. onConnection()
 * collects each socket's request until the blank line ending its head, then answer() tries the npm
 * description, latest, download, loop and asset or archive routes in that order, and replies
 * through send(), sendFromDisk(), sendEndless() or what the file's Behaviour asks for. Tags, files
 * and descriptions sit in hashes that the publish and add calls fill; m_signer signs checksum
 * lists and m_npmSigner package descriptions.
 */
#include "releasehost.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include "hashes.h"

namespace {

// The paces of the slow answers: Slow writes slowChunk every slowTickMs, sendEndless writes
// slowChunk every millisecond, and sendFromDisk keeps no more than about diskChunk queued before
// adding more.
constexpr qsizetype slowChunk = 4 * 1024;
constexpr int slowTickMs = 20;
constexpr qint64 diskChunk = 8 * 1024 * 1024;

// Every head says Connection: close, so a client reads one answer per connection and, where no
// length is given, takes the connection's end as the body's end.
QByteArray head(const QByteArray &status, const QList<QByteArray> &headers)
{
    QByteArray text = "HTTP/1.1 " + status + "\r\nConnection: close\r\n";
    for (const QByteArray &header : headers)
        text += header + "\r\n";
    return text + "\r\n";
}

void send(QTcpSocket *socket, const QByteArray &status, const QList<QByteArray> &headers, const QByteArray &body)
{
    // The length goes after the caller's headers; disconnectFromHost closes only once the queued
    // bytes have been written.
    socket->write(head(status, headers + QList<QByteArray>{"Content-Length: " + QByteArray::number(body.size())}) + body);
    socket->disconnectFromHost();
}

} // namespace

ReleaseHost::ReleaseHost(QObject *parent)
    : QObject(parent)
{
}

ReleaseHost::~ReleaseHost() = default;

bool ReleaseHost::listen()
{
    // Any earlier server is replaced; port 0 lets the system choose one, which serverPort()
    // reports afterwards.
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &ReleaseHost::onConnection);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool ReleaseHost::listenTls(const QSslCertificate &certificate, const QSslKey &key)
{
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    server->setSslConfiguration(tls);
    m_server = std::move(server);
    // From here on releases(), registry() and the absolute redirects name https.
    m_scheme = QStringLiteral("https");
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &ReleaseHost::onConnection);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl ReleaseHost::releases(const QString &project) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/%3/releases").arg(m_scheme).arg(m_server->serverPort()).arg(project));
}

QUrl ReleaseHost::registry() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/npm").arg(m_scheme).arg(m_server->serverPort()));
}

void ReleaseHost::publishPackage(const QString &package, const QString &version, const QByteArray &archive)
{
    // One integrity value feeds both the description and the signed message, so the two agree with
    // the stored archive.
    const QString integrity = npmIntegrity(archive);
    addFile(QStringLiteral("npm"), packageArchiveName(package, version), archive);
    setPackageDescription(package, npmDescription(package, version, integrity,
                                                  {m_npmSigner.signatureOf(package, version, integrity)}));
}

void ReleaseHost::setPackageDescription(const QString &package, const QByteArray &description)
{
    // Replaces any earlier description, including one publishPackage() made.
    m_descriptions.insert(package, description);
}

void ReleaseHost::addFile(const QString &project, const QString &file, const QByteArray &content, Behaviour behaviour)
{
    m_files.insert(project + u'/' + file, File{content, behaviour});
}

void ReleaseHost::publishRelease(const QString &project, const QString &tag, const QString &asset, const QByteArray &content)
{
    // The tag is set before the files, so the download route accepts the asset at once.
    publish(project, tag);
    addFile(project, asset, content);
    addChecksum(project, asset, sha256Hex(content));
}

void ReleaseHost::addChecksum(const QString &project, const QString &asset, const QByteArray &hash)
{
    // The sha256sum line form: hex hash, two spaces, name; hash "ab" and asset "yt-dlp" give "ab
    // yt-dlp\n".
    const QByteArray line = hash + "  " + asset.toUtf8() + '\n';
    // A list holds the release's other files too, so the asset's line is not simply the first.
    const auto listed = [&line](const char *otherFile) { return sha256Hex("other") + "  " + otherFile + '\n' + line; };
    // qFatal ends the whole test run.
    if (project != u"yt-dlp")
        qFatal("release host: no checksum file known for the project %s", qPrintable(project));
    // The list is the line for "yt-dlp.tar.gz" hashing "other", then the asset's line, and the
    // signature covers exactly these bytes.
    const QByteArray sums = listed("yt-dlp.tar.gz");
    addFile(project, QStringLiteral("SHA2-256SUMS"), sums);
    addFile(project, QStringLiteral("SHA2-256SUMS.sig"), m_signer.sign(sums));
}

void ReleaseHost::setBehaviour(const QString &project, const QString &file, Behaviour behaviour)
{
    // operator[] creates an empty Serve entry for a file never added, so the behaviour then
    // applies to empty content.
    m_files[project + u'/' + file].behaviour = behaviour;
}

void ReleaseHost::addFileOnDisk(const QString &project, const QString &file, const QString &path)
{
    // Only Serve and the redirect behaviours read path; the others act on the empty content.
    m_files.insert(project + u'/' + file, File{{}, Behaviour::Serve, path});
}

void ReleaseHost::sendFromDisk(QTcpSocket *socket, const QString &path)
{
    // Parented to the socket, the file is freed when the socket is deleted after disconnecting.
    auto *file = new QFile(path, socket);
    if (!file->open(QIODevice::ReadOnly)) {
        send(socket, "500 Internal Server Error", {"Content-Type: text/plain"}, "unreadable\n");
        return;
    }
    socket->write(head("200 OK", {"Content-Type: application/octet-stream",
                                  "Content-Length: " + QByteArray::number(file->size())}));
    // A little at a time, so that neither memory nor this thread is taken by the whole file.
    const auto more = [socket, file] {
        // Writing stops once at least diskChunk bytes are queued, so under two chunks wait at a
        // time; each bytesWritten refills, and the close comes only once the file is read and
        // every byte written.
        while (socket->bytesToWrite() < diskChunk && !file->atEnd())
            socket->write(file->read(diskChunk));
        if (file->atEnd() && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    // This first call starts the flow; bytesWritten drives the rest.
    more();
}

void ReleaseHost::sendEndless(QTcpSocket *socket, const QByteArray &head)
{
    // 4 kB every millisecond, for as long as the other side is there.
    socket->write(head);
    // Parented to the socket, the timer dies with it; writing only below 64 KB queued bounds the
    // memory a reader that stops reading can hold.
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket] {
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 64 * 1024)
            socket->write(QByteArray(slowChunk, 'x'));
    });
    timer->start(1);
}

void ReleaseHost::onConnection()
{
    // Every pending connection is taken, since one signal may stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The request text lives on the heap, shared by the readyRead handler and freed when the
        // socket is destroyed.
        auto *request = new QByteArray;
        connect(socket, &QObject::destroyed, socket, [request] { delete request; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            // Once the head is complete, later bytes such as a body are ignored, so each
            // connection is answered once.
            if (request->contains("\r\n\r\n"))
                return; // already answered
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n"))
                return;
            // The target is the request line's second word: "GET /npm/x/latest HTTP/1.1" gives
            // "/npm/x/latest"; a line without one gives empty text and a 404.
            answer(socket, request->split(' ').value(1));
        });
    }
}

void ReleaseHost::answer(QTcpSocket *socket, const QByteArray &rawPath)
{
    // Decoded before matching and recording, so "/npm/%40s%2Fp/latest" matches the description
    // route with package "@s/p".
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
    m_requests += path;
    const QByteArray origin = QStringLiteral("%1://127.0.0.1:%2").arg(m_scheme).arg(m_server->serverPort()).toUtf8();

    static const QRegularExpression latest(QStringLiteral("^/([^/]+)/releases/latest$"));
    static const QRegularExpression download(QStringLiteral("^/([^/]+)/releases/download/([^/]+)/([^/]+)$"));
    static const QRegularExpression asset(QStringLiteral("^/assets/([^/]+)/([^/]+)$"));
    static const QRegularExpression loop(QStringLiteral("^/loop/(a|b)/(.+)$"));
    static const QRegularExpression description(QStringLiteral("^/npm/(.+)/latest$"));
    static const QRegularExpression packageArchive(QStringLiteral("^/npm/.+/-/([^/]+)$"));

    // An unknown package falls through; none of the later routes matches its path, so it ends in
    // 404.
    if (const auto match = description.match(path); match.hasMatch() && m_descriptions.contains(match.captured(1))) {
        send(socket, "200 OK", {"Content-Type: application/json"}, m_descriptions.value(match.captured(1)));
        return;
    }

    if (const auto match = latest.match(path); match.hasMatch() && m_tags.contains(match.captured(1))) {
        const QString project = match.captured(1);
        const QByteArray tag = "tag/" + m_tags.value(project).toUtf8();
        // For project "yt-dlp" and tag "v2": FromReleases gives "tag/v2", FromRoot
        // "/yt-dlp/releases/tag/v2", Absolute the same path after the origin.
        const QByteArray location = m_location == Location::FromReleases ? tag
            : m_location == Location::FromRoot ? '/' + project.toUtf8() + "/releases/" + tag
                                               : origin + '/' + project.toUtf8() + "/releases/" + tag;
        if (m_latestEndless)
            sendEndless(socket, head("302 Found", {"Location: " + location}));
        else
            send(socket, "302 Found", {"Location: " + location}, "<html>redirecting</html>");
        return;
    }
    if (const auto match = download.match(path); match.hasMatch()) {
        const QString key = match.captured(1) + u'/' + match.captured(3);
        // Only the published tag and a known file that is not Missing get a redirect; anything
        // else falls through to the 404 at the end.
        if (match.captured(2) == m_tags.value(match.captured(1)) && m_files.contains(key)
            && m_files.value(key).behaviour != Behaviour::Missing) {
            // The body of a redirect must never end up in the file.
            const Behaviour behaviour = m_files.value(key).behaviour;
            // RedirectToPlain points at a fixed address over plain http, RedirectToLoopbackHttp at
            // this port over plain http even under TLS, RedirectLoop into the loop route, and
            // every other behaviour at this host's asset route.
            const QByteArray target = behaviour == Behaviour::RedirectToPlain ? "http://192.0.2.1/assets/" + key.toUtf8()
                : behaviour == Behaviour::RedirectToLoopbackHttp
                ? QStringLiteral("http://127.0.0.1:%1/assets/%2").arg(m_server->serverPort()).arg(key).toUtf8()
                : behaviour == Behaviour::RedirectLoop ? origin + "/loop/a/" + key.toUtf8()
                : origin + "/assets/" + key.toUtf8();
            if (behaviour == Behaviour::EndlessRedirect)
                sendEndless(socket, head("302 Found", {"Location: " + target}));
            else if (behaviour == Behaviour::EndlessRedirectWithoutLocation)
                sendEndless(socket, head("302 Found", {}));
            else
                send(socket, "302 Found", {"Location: " + target}, "<html>redirecting to the asset</html>");
            return;
        }
    }
    if (const auto match = loop.match(path); match.hasMatch()) {
        // a and b send on to each other, for good.
        const QByteArray other = match.captured(1) == u"a" ? "b" : "a";
        send(socket, "302 Found", {"Location: " + origin + "/loop/" + other + '/' + match.captured(2).toUtf8()},
             "<html>elsewhere</html>");
        return;
    }
    const auto assetMatch = asset.match(path);
    const auto archiveMatch = packageArchive.match(path);
    if (assetMatch.hasMatch() || archiveMatch.hasMatch()) {
        // Both routes land in m_files: "/assets/yt-dlp/f" gives "yt-dlp/f", and "/npm/p/-/p-1.tgz"
        // gives "npm/p-1.tgz".
        const QString key = assetMatch.hasMatch() ? assetMatch.captured(1) + u'/' + assetMatch.captured(2)
                                                  : QStringLiteral("npm/") + archiveMatch.captured(1);
        if (m_files.contains(key)) {
            const File file = m_files.value(key);
            const QByteArray type = "Content-Type: application/octet-stream";
            const QByteArray length = "Content-Length: " + QByteArray::number(file.content.size());
            // The redirect behaviours act at the download route; reached here, those files are
            // served as Serve serves them.
            switch (file.behaviour) {
            case Behaviour::Serve:
            case Behaviour::RedirectToPlain:
            case Behaviour::RedirectToLoopbackHttp:
            case Behaviour::RedirectLoop:
            case Behaviour::EndlessRedirect:
            case Behaviour::EndlessRedirectWithoutLocation:
                if (!file.path.isEmpty())
                    sendFromDisk(socket, file.path);
                else
                    send(socket, "200 OK", {type}, file.content);
                return;
            case Behaviour::NoLength:
                // Without a length, only the connection's close tells the client the body is over.
                socket->write(head("200 OK", {type}) + file.content);
                socket->disconnectFromHost();
                return;
            case Behaviour::StallAfterRedirect:
                return; // no answer at all, not even its first line
            case Behaviour::Stall:
                // The length promises the whole file but half is sent: 10 bytes give 5.
                socket->write(head("200 OK", {type, length}) + file.content.left(file.content.size() / 2));
                return; // and nothing more, until the client gives up
            case Behaviour::Trickle: {
                socket->write(head("200 OK", {type, length}));
                auto *timer = new QTimer(socket);
                // The count is shared across ticks; after the last byte the timer keeps ticking,
                // writes nothing and the connection stays open.
                auto sent = std::make_shared<qsizetype>(0);
                connect(timer, &QTimer::timeout, socket, [socket, sent, content = file.content] {
                    if (*sent < content.size())
                        socket->write(content.mid((*sent)++, 1));
                });
                timer->start(slowTickMs);
                return;
            }
            case Behaviour::Slow: {
                socket->write(head("200 OK", {type, length}));
                auto *timer = new QTimer(socket);
                auto sent = std::make_shared<qsizetype>(0);
                // 10000 bytes go as 4096, 4096 and 1808 over three ticks, then the timer stops and
                // the socket closes; empty content closes on the first tick.
                connect(timer, &QTimer::timeout, socket, [socket, timer, sent, content = file.content] {
                    socket->write(content.mid(*sent, slowChunk));
                    *sent += slowChunk;
                    if (*sent >= content.size()) {
                        timer->stop();
                        socket->disconnectFromHost();
                    }
                });
                timer->start(slowTickMs);
                return;
            }
            case Behaviour::Missing:
                // Missing leaves the switch for the 404 below.
                break;
            }
        }
    }
    // Every request that no route answered ends here.
    send(socket, "404 Not Found", {"Content-Type: text/plain"}, "not found\n");
}
