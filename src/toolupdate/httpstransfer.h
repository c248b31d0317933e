#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// True for https addresses with a host; plain http only where allowLoopbackHttp is set and the
// host is this computer (tests' stand-ins).
bool isAllowedAddress(const QUrl &url, bool allowLoopbackHttp);

// How one transfer ended. errorText is a sentence for the user, naming the address; it is empty
// exactly when status is Done.
struct TransferResult
{
    enum class Status { Done, Failed };
    Status status = Status::Failed;
    QString errorText;
    QByteArray data; // toMemory(): what arrived
    QUrl location;   // readRedirect(): the absolute address redirected to, or empty for an answer
                     // that was no redirect
};

// One HTTPS GET. Every address it goes to, the first and each redirect alike, must pass
// isAllowedAddress(); more than maxBytes (by the announced size or by what arrives) ends it; a
// transfer that receives nothing for stallTimeoutMs ends it. Anything but a "200" answer (or, for
// readRedirect(), a redirect) is a failure. One object runs one transfer: start it with one of the
// three functions, and finished() follows exactly once, never from inside that call.
class HttpsTransfer : public QObject
{
    Q_OBJECT

public:
    struct Rules
    {
        bool allowLoopbackHttp = false;
        QList<QSslCertificate> extraCaCertificates; // trusted besides the system's authorities
        int stallTimeoutMs = 30000;
    };

    HttpsTransfer(QNetworkAccessManager *network, const Rules &rules, QObject *parent = nullptr);
    ~HttpsTransfer() override; // as abort()

    // Writes the body to a new file at path, which must not exist yet; it is complete and closed
    // when finished() reports Done. On failure the part written is left for the caller.
    void toFile(const QUrl &url, const QString &path, qint64 maxBytes);
    // Keeps the body in TransferResult::data.
    void toMemory(const QUrl &url, qint64 maxBytes);
    // Follows no redirect: reads where the answer sends on to (its Location, relative or not).
    void readRedirect(const QUrl &url, qint64 maxBytes);

    // Ends the transfer at once and closes its file, without finished().
    void abort();

Q_SIGNALS:
    // 0..100 of the body, or -1 while its size is not known; sent only when it changes.
    void progress(int percent);
    void finished(const TransferResult &result);

private:
    enum class Mode { File, Memory, Redirect };

    void start(const QUrl &url, Mode mode, qint64 maxBytes);
    void onReadyRead();
    void onMetaData();
    void onDownloadProgress(qint64 received, qint64 total);
    void onRedirected(const QUrl &url);
    void onReplyFinished();
    void fail(const QString &errorText);
    void finish(TransferResult result);
    void dropReply();

    QNetworkAccessManager *m_network;
    Rules m_rules;
    Mode m_mode = Mode::Memory;
    qint64 m_maxBytes = 0;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QByteArray m_data;
    qint64 m_received = 0;
    int m_percent = -1;
    bool m_finished = false;
};
