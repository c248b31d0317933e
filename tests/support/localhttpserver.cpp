/*
 * Serves each connection by buffering its request until the blank line that ends the headers, then
 * handing it to a Response parented to the socket, after the configured latency if one is set. The
 * Response checks the method, path and behaviour and answers errors at once. Otherwise it writes
 * the headers and streams the file in pieces, driven either by the socket's bytesWritten signal or
 * by a rate timer. The server counts requests in flight through a callback each Response fires at
 * most once, and tests read the peak of that count. Sockets delete themselves on disconnect,
 * taking their Response and its timer with them.
 */
#include "localhttpserver.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Largest piece read per send, and also the backlog below which the socket is refilled, so about
// two chunks at most sit unwritten.
constexpr qint64 chunkSize = 64 * 1024;
// Rate-limit timer period: each tick sends rateLimit × 50 / 1000 bytes, e.g. 20 bytes per tick at
// 400 bytes per second.
constexpr int rateTickMs = 50;

// Maps the file's suffix, compared in lower case, to a Content-Type, and unknown suffixes get the
// generic binary type; e.g. "clip.MP4" has suffix "mp4" and gets video/mp4.
QByteArray contentType(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"html")
        return "text/html; charset=utf-8";
    if (suffix == u"mp4")
        return "video/mp4";
    if (suffix == u"m4a")
        return "audio/mp4";
    if (suffix == u"m3u8")
        return "application/vnd.apple.mpegurl";
    if (suffix == u"ts")
        return "video/mp2t";
    if (suffix == u"jpg")
        return "image/jpeg";
    // png and webp share the form image/<suffix>.
    if (suffix == u"png" || suffix == u"webp")
        return "image/" + suffix.toLatin1();
    return "application/octet-stream";
}

// One response: headers, then the body from a file, paced by the socket or by the rate limit.
class Response : public QObject
{
public:
    using Behaviour = LocalHttpServer::Behaviour;

    // answered is called once the whole answer is written out (never for one held open).
    Response(QTcpSocket *socket, qint64 rateLimit, const QRegularExpression &slowFiles,
             const QHash<QString, Behaviour> &behaviours, std::function<void()> answered)
        : QObject(socket)
        , m_socket(socket)
        , m_rateLimit(rateLimit)
        , m_slowFiles(slowFiles)
        , m_behaviours(behaviours)
        , m_answered(std::move(answered))
    {
    }

    // Reads only the request line and any Range headers. The method is the first word and the path
    // the second, percent-decoded, cut at any '?' and stripped of its leading slash to give a name
    // below root; e.g. "GET /a%20b.mp4?x=1 HTTP/1.1" gives fileName "a b.mp4".
    void handle(const QByteArray &request, const QDir &root)
    {
        const QList<QByteArray> lines = request.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QByteArray method = first.value(0);
        QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(first.value(1)));
        path = path.section(u'?', 0, 0);
        const QString fileName = path.mid(1);

        // Any other method, the bare "/" path, a path containing ".." or one naming no regular
        // file under root gets 404.
        if ((method != "GET" && method != "HEAD") || fileName.isEmpty() || fileName.contains(u"..")
            || !QFileInfo(root.filePath(fileName)).isFile()) {
            finishWith("404 Not Found", "text/plain", "not found\n");
            return;
        }
        // Files with no behaviour set are served as they are, and ServerError is answered before
        // the file is even opened.
        const Behaviour behaviour = m_behaviours.value(fileName, Behaviour::Serve);
        if (behaviour == Behaviour::ServerError) {
            finishWith("500 Internal Server Error", "text/plain", "server error\n");
            return;
        }
        m_file.setFileName(root.filePath(fileName));
        // An existing file that cannot be opened for reading is answered with 403.
        if (!m_file.open(QIODevice::ReadOnly)) {
            finishWith("403 Forbidden", "text/plain", "forbidden\n");
            return;
        }

        // HalfLength makes the file seem to end at its middle, so ranges and Content-Range use the
        // halved size; e.g. a 1001-byte file is served as 500 bytes.
        const qint64 size = behaviour == Behaviour::HalfLength ? m_file.size() / 2 : m_file.size();
        qint64 begin = 0;
        // With no Range header the whole (possibly halved) file is sent; for an empty file end is
        // -1, so a 200 with no body follows.
        qint64 end = size - 1;
        QByteArray status = "200 OK";
        // Each Range line sets begin and, when given, lowers end. E.g. "bytes=0-99" on a 1000-byte
        // file gives begin 0 and end 99, which is 100 bytes, while "bytes=500-" keeps end at the
        // last byte.
        for (const QByteArray &line : lines) {
            static const QRegularExpression range(QStringLiteral("^range:\\s*bytes=(\\d*)-(\\d*)"),
                                                  QRegularExpression::CaseInsensitiveOption);
            const auto match = range.match(QString::fromLatin1(line.trimmed()));
            if (!match.hasMatch())
                continue;
            if (!match.captured(1).isEmpty())
                begin = match.captured(1).toLongLong();
            if (!match.captured(2).isEmpty())
                end = qMin(end, match.captured(2).toLongLong());
            status = "206 Partial Content";
        }
        // A start past the end is refused with 416, except for an empty file, where any range
        // falls through.
        if (begin > end && size > 0) {
            finishWith("416 Range Not Satisfiable", "text/plain", "");
            return;
        }

        // OverAnnounced doubles Content-Length while still sending only end - begin + 1 bytes,
        // e.g. 200 announced for 100 sent.
        const qint64 announced = behaviour == Behaviour::OverAnnounced ? 2 * (end - begin + 1) : end - begin + 1;
        QByteArray headers = "HTTP/1.0 " + status + "\r\nContent-Type: " + contentType(fileName)
            + "\r\nContent-Length: " + QByteArray::number(announced)
            + "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
        // Content-Range reports the effective size, so the total given for a HalfLength file is
        // its half.
        if (status.startsWith("206"))
            headers += "Content-Range: bytes " + QByteArray::number(begin) + '-' + QByteArray::number(end)
                + '/' + QByteArray::number(size) + "\r\n";
        m_socket->write(headers + "\r\n");
        // HEAD gets the same headers as GET and no body, and close() still counts it as answered.
        if (method == "HEAD") {
            close();
            return;
        }
        m_file.seek(begin);
        // CloseMidway and Stall send a third of the body, at least one byte, e.g. 300 of 900.
        // Stall then keeps the socket open, so its answered callback never fires.
        m_remaining = end - begin + 1;
        if (behaviour == Behaviour::CloseMidway || behaviour == Behaviour::Stall) {
            m_remaining = qMax<qint64>(1, m_remaining / 3);
            m_holdOpen = behaviour == Behaviour::Stall;
        }

        // Only files matching the slow pattern are throttled. The default empty pattern matches
        // every name, so setting only a rate slows all files.
        if (m_rateLimit > 0 && m_slowFiles.match(fileName).hasMatch()) {
            auto *timer = new QTimer(this);
            // Each tick sends at least one byte, e.g. 10 bytes per second works out to 0.5 per
            // tick but sends 1. The timer is a child of this Response, so it goes when the socket
            // does.
            connect(timer, &QTimer::timeout, this, [this] { send(qMax<qint64>(1, m_rateLimit * rateTickMs / 1000)); });
            timer->start(rateTickMs);
        } else {
            // Refills only once the socket's backlog falls below a chunk, which keeps a slow
            // client from piling the whole file into the socket's buffer.
            connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
                if (m_socket->bytesToWrite() < chunkSize)
                    send(chunkSize);
            });
            // The first chunk starts the bytesWritten chain, because nothing has been written yet
            // to signal.
            send(chunkSize);
        }
    }

private:
    // Reads at most bytes and never past the body's end. A read that yields nothing ends the body
    // early. Once nothing remains, the socket is closed unless the response is being held open.
    void send(qint64 bytes)
    {
        if (m_remaining <= 0)
            return;
        const QByteArray data = m_file.read(qMin(bytes, m_remaining));
        if (data.isEmpty()) {
            m_remaining = 0;
        } else {
            m_remaining -= data.size();
            m_socket->write(data);
        }
        if (m_remaining <= 0 && !m_holdOpen)
            close();
    }

    // Before the client can have the last byte, so that a client asking one thing at a time is
    // never counted twice.
    void close()
    {
        // std::exchange empties the callback before calling it, so a second close() cannot lower
        // the server's count twice.
        if (m_answered)
            std::exchange(m_answered, nullptr)();
        // disconnectFromHost waits until queued data has been written, so the body still reaches
        // the client.
        m_socket->disconnectFromHost();
    }

    // Writes a complete short answer with its own Content-Length, then closes. It serves the 404,
    // 403, 416 and 500 answers, all of which count as answered.
    void finishWith(const QByteArray &status, const QByteArray &type, const QByteArray &body)
    {
        m_socket->write("HTTP/1.0 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        close();
    }

    // Also this object's parent, so the Response never outlives the socket.
    QTcpSocket *m_socket;
    qint64 m_rateLimit;
    QRegularExpression m_slowFiles;
    QHash<QString, Behaviour> m_behaviours;
    std::function<void()> m_answered;
    QFile m_file;
    // Body bytes still to send; zero or less means done.
    qint64 m_remaining = 0;
    bool m_holdOpen = false; // the client waits for the rest, which never comes
};

} // namespace

LocalHttpServer::LocalHttpServer(const QString &rootDir, QObject *parent)
    : QObject(parent)
    , m_root(rootDir)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

bool LocalHttpServer::listen()
{
    // Port 0 lets the system pick a free port. port() and url() read it afterwards, so they are
    // only meaningful after listen() returns true.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpServer::url(const QString &fileName) const
{
    // The name is inserted without percent-encoding.
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port()).arg(fileName);
}

void LocalHttpServer::onNewConnection()
{
    // Drains every pending connection, since one signal can stand for several.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Deleting the socket also deletes its Response child.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A buffer for each connection, shared with the lambda so that it lasts as long as the
        // connection.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            // Once the headers are complete, or the buffer passes 64 KiB without them, later data
            // is ignored, so each connection gets one request.
            if (request->endsWith("\r\n\r\n") || request->size() > 64 * 1024)
                return; // already answered
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n"))
                return;
            // Anything after the blank line, such as a body, is dropped, and the truncation makes
            // the check above see the request as answered.
            request->truncate(request->indexOf("\r\n\r\n") + 4);
            // Counts the request as in flight from the moment its headers are complete, including
            // any latency wait; the Response's callback lowers the count when it is answered.
            m_peakAtOnce = std::max(m_peakAtOnce, ++m_atOnce);
            auto *response = new Response(socket, m_rateLimit, m_slowFiles, m_behaviours, [this] { --m_atOnce; });
            const QByteArray asked = *request;
            // The delayed call is tied to the Response, so it is dropped if the socket goes first;
            // asked is a copy taken from the shared buffer.
            if (m_latencyMs > 0)
                QTimer::singleShot(m_latencyMs, response, [this, response, asked] { response->handle(asked, m_root); });
            else
                response->handle(asked, m_root);
        });
    }
}
