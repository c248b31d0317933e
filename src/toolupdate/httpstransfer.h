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
// isAllowedAddress(); more than maxBytes (by the announced size or by what arrives) ends it; a
// transfer that receives nothing for stallTimeoutMs ends it, before its first byte and after a
// redirect alike. Anything but a "200" answer (or, for
// a redirect to be read, a redirect) is a failure, whose text is a sentence for the user naming the
// address. Cancelling it closes its file.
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
    // Started again by whatever arrives. Qt's own transfer timeout is not started again after a
    // redirect, so a host that stalls after one would hold the fetch for good.
    QTimer m_stall;
};
