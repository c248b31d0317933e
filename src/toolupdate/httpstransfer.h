#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "job.h"

class QNetworkAccessManager;
class QNetworkReply;

// True for https addresses with a host; plain http only where allowLoopbackHttp is set and the
// host is this computer (tests' stand-ins).
bool isAllowedAddress(const QUrl &url, bool allowLoopbackHttp);

// One HTTPS GET, as a job. Every address it goes to, the first and each redirect alike, must pass
// isAllowedAddress(). A redirect is followed as soon as its status and Location have arrived, and
// anything but a "200" answer (or, for a redirect to be read, a redirect) fails as soon as its
// status has: neither body is read, however long it would be. More than maxBytes of a body (by the
// announced size or by what arrives) ends it. The stall rule counts bytes: a transfer that receives
// less than 1 kB a second, on average over a window of stallTimeoutMs (nothing at all, or a
// trickle), fails; a window begins with each request, before its first byte and after a redirect
// alike, and again each time a window's worth has arrived. A failure's text is a sentence for the
// user naming the address. Cancelling it closes its file.
class HttpsTransfer : public Job
{
    Q_OBJECT

public:
    struct Rules
    {
        bool allowLoopbackHttp = false;
        QList<QSslCertificate> extraCaCertificates; // trusted besides the system's authorities
        int stallTimeoutMs = 30000;
    };

    // Writes the body to a new file at path, which must not exist yet; it is complete and closed
    // once the job has succeeded. On failure the part written is left for the caller.
    static HttpsTransfer *toFile(QNetworkAccessManager *network, const Rules &rules, const QUrl &url,
                                 const QString &path, qint64 maxBytes);
    // Keeps the body for data().
    static HttpsTransfer *toMemory(QNetworkAccessManager *network, const Rules &rules, const QUrl &url, qint64 maxBytes);
    // Follows no redirect: reads where the answer sends on to (its Location, relative or not),
    // for location().
    static HttpsTransfer *readRedirect(QNetworkAccessManager *network, const Rules &rules, const QUrl &url,
                                       qint64 maxBytes);

    ~HttpsTransfer() override;

    void start() override;

    // After a success: the body kept in memory; the absolute address a redirect to be read sent
    // on to, or empty for an answer that was no redirect.
    QByteArray data() const { return m_data; }
    QUrl location() const { return m_location; }

Q_SIGNALS:
    // 0..100 of the body, or -1 while its size is not known; sent only when it changes.
    void progress(int percent);

protected:
    void doCancel() override;

private:
    enum class Mode { File, Memory, Redirect };

    HttpsTransfer(QNetworkAccessManager *network, const Rules &rules, const QUrl &url, Mode mode, qint64 maxBytes,
                  const QString &path = {});
    void onReadyRead();
    void onMetaData();
    // Follows or reads a redirect, or fails, where the answer's status is known and is not "200".
    // True where it did: the answer is done with.
    bool actOnStatus();
    qint64 stallWindowBytes() const;
    void onDownloadProgress(qint64 received, qint64 total);
    void sendRequest(const QUrl &url);
    void onReplyFinished();
    void onStalled();
    void fail(const QString &errorText);
    void succeed();
    void dropReply();

    QNetworkAccessManager *m_network;
    Rules m_rules;
    QUrl m_url;
    Mode m_mode;
    qint64 m_maxBytes;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QByteArray m_data;
    QUrl m_location;
    qint64 m_received = 0;
    int m_percent = -1;
    QList<QUrl> m_visited; // this transfer's addresses, redirects included
    // The stall window: started again by each request, and by each stallWindowBytes() that
    // arrive. Qt's own transfer timeout is not started again after a redirect, so a host that
    // stalls after one would hold the fetch for good, and it is started again by any byte.
    QTimer m_stall;
    qint64 m_windowBytes = 0; // arrived in the window under way
};
