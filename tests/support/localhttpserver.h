#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>

// A small HTTP/1.0 file server on 127.0.0.1 for the media tests: GET and HEAD of the files in
// one folder, byte ranges, and an optional rate limit so a download can be made to last. A file
// can be made to misbehave as real sites do. It runs on the thread that created it, inside the
// test's event loop.
class LocalHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Serve,         // the file as it is
        HalfLength,    // a file half as long: announces and sends its first half
        OverAnnounced, // announces twice its length, sends it all and closes
        CloseMidway,   // announces its length, sends a third and closes
        Stall,         // announces its length, sends a third, then nothing while the client waits
        ServerError,   // 500 Internal Server Error
    };

    explicit LocalHttpServer(const QString &rootDir, QObject *parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &fileName) const;

    // Bytes per second for every response body; 0 means as fast as the socket takes them. Where
    // files is given, only the files whose path below the folder it matches are slowed.
    void setRateLimit(qint64 bytesPerSecond, const QRegularExpression &files = QRegularExpression())
    {
        m_rateLimit = bytesPerSecond;
        m_slowFiles = files;
    }

    // Every answer waits this long before it starts, as over a link with that round-trip time.
    void setLatency(int ms) { m_latencyMs = ms; }

    // The most requests that were being answered at the same time, since the server started.
    int peakRequestsAtOnce() const { return m_peakAtOnce; }

    // How the file at this path below the folder is served.
    void setBehaviour(const QString &file, Behaviour behaviour) { m_behaviours.insert(file, behaviour); }

private:
    void onNewConnection();

    QTcpServer m_server;
    QDir m_root;
    qint64 m_rateLimit = 0;
    QRegularExpression m_slowFiles;
    QHash<QString, Behaviour> m_behaviours;
    int m_latencyMs = 0;
    int m_atOnce = 0;
    int m_peakAtOnce = 0;
};
