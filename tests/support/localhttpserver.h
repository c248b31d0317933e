#pragma once

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>

// A small HTTP/1.0 file server on 127.0.0.1 for the media tests: GET and HEAD of the files in
// one folder, byte ranges, and an optional rate limit so a download can be made to last.
// It runs on the thread that created it, inside the test's event loop.
class LocalHttpServer : public QObject
{
    Q_OBJECT

public:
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

private:
    void onNewConnection();

    QTcpServer m_server;
    QDir m_root;
    qint64 m_rateLimit = 0;
    QRegularExpression m_slowFiles;
};
