#include "httpstransfer.h"

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "systemerror.h"

namespace {

QString shown(const QUrl &url)
{
    return url.toDisplayString();
}

QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat);
}

// GitHub sends a release file on through two; a loop would go on to Qt's fifty.
constexpr int maxRedirects = 10;

// A transfer must bring at least this much a second, on average over each stall window: a server
// that trickles a byte now and then is not kept waiting on for ever.
constexpr qint64 minimumBytesPerSecond = 1024;

bool isRedirect(int status)
{
    return status >= 300 && status < 400;
}

} // namespace

bool isAllowedAddress(const QUrl &url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    return allowLoopbackHttp && url.scheme() == u"http" && QHostAddress(url.host()).isLoopback();
}

HttpsTransfer::HttpsTransfer(QNetworkAccessManager *network, const Rules &rules, const QUrl &url, Mode mode,
                             qint64 maxBytes, const QString &path)
    : m_network(network)
    , m_rules(rules)
    , m_url(url)
    , m_mode(mode)
    , m_maxBytes(maxBytes)
{
    m_file.setFileName(path);
    m_stall.setSingleShot(true);
    m_stall.setInterval(m_rules.stallTimeoutMs);
    connect(&m_stall, &QTimer::timeout, this, &HttpsTransfer::onStalled);
}

HttpsTransfer *HttpsTransfer::toFile(QNetworkAccessManager *network, const Rules &rules, const QUrl &url,
                                     const QString &path, qint64 maxBytes)
{
    return new HttpsTransfer(network, rules, url, Mode::File, maxBytes, path);
}

HttpsTransfer *HttpsTransfer::toMemory(QNetworkAccessManager *network, const Rules &rules, const QUrl &url,
                                       qint64 maxBytes)
{
    return new HttpsTransfer(network, rules, url, Mode::Memory, maxBytes);
}

HttpsTransfer *HttpsTransfer::readRedirect(QNetworkAccessManager *network, const Rules &rules, const QUrl &url,
                                           qint64 maxBytes)
{
    return new HttpsTransfer(network, rules, url, Mode::Redirect, maxBytes);
}

HttpsTransfer::~HttpsTransfer()
{
    dropReply();
    m_file.close();
}

void HttpsTransfer::start()
{
    setRunning();
    if (m_mode == Mode::File) {
        // Unbuffered, so that a failing write says so at once, with the system's error number.
        errno = 0;
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            fail(QStringLiteral("%1 could not be written: %2.")
                     .arg(QDir::toNativeSeparators(m_file.fileName()), fileFailureText(m_file, errno)));
            return;
        }
    }

    m_visited = {m_url};
    sendRequest(m_url);
}

void HttpsTransfer::sendRequest(const QUrl &url)
{
    // Redirects are followed here, not by Qt: each address is checked before it is asked, and Qt
    // ends a redirect loop some way in with no error to tell it by.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Clipwarden"));
    if (!m_rules.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_rules.extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpsTransfer::onReadyRead);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpsTransfer::onMetaData);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpsTransfer::onDownloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &HttpsTransfer::onReplyFinished);
    m_windowBytes = 0;
    m_stall.start();
}

void HttpsTransfer::doCancel()
{
    dropReply();
    m_file.close();
}

void HttpsTransfer::onReadyRead()
{
    // Only a "200" answer gets here (see actOnStatus()): its body is the file.
    const QByteArray data = m_reply->readAll();
    m_windowBytes += data.size();
    if (m_windowBytes >= stallWindowBytes()) {
        m_windowBytes = 0;
        m_stall.start();
    }
    m_received += data.size();
    if (m_received > m_maxBytes) {
        // A server that does not say the size up front is stopped as soon as it exceeds it.
        fail(QStringLiteral("%1 is larger than the %2 Clipwarden accepts.")
                 .arg(shown(m_reply->request().url()), sizeText(m_maxBytes)));
        return;
    }
    if (m_mode == Mode::File) {
        // A short write is retried: only a write that fails outright leaves errno with its cause.
        for (qint64 written = 0; written < data.size();) {
            errno = 0;
            const qint64 wrote = m_file.write(data.constData() + written, data.size() - written);
            if (wrote <= 0) {
                fail(QStringLiteral("%1 could not be written: %2.")
                         .arg(QDir::toNativeSeparators(m_file.fileName()), fileFailureText(m_file, errno)));
                return;
            }
            written += wrote;
        }
    } else if (m_mode == Mode::Memory) {
        m_data += data;
    }
}

void HttpsTransfer::onMetaData()
{
    if (actOnStatus())
        return;
    if (m_mode == Mode::Redirect) {
        // An answer that sends nowhere: there is nothing to read in it.
        succeed();
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxBytes)
        fail(QStringLiteral("%1 is %2, more than the %3 Clipwarden accepts.")
                 .arg(shown(m_reply->request().url()), sizeText(length.toLongLong()), sizeText(m_maxBytes)));
}

bool HttpsTransfer::actOnStatus()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || status == 200)
        return false;
    // Neither a redirect's body nor an error page is read: a server could make either endless.
    const QUrl url = m_reply->url();
    const QByteArray location = m_reply->rawHeader("Location").trimmed();
    const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    dropReply();

    const QString address = shown(url);
    if (!isRedirect(status) || location.isEmpty()) {
        fail(QStringLiteral("The server answered \"%1 %2\" for %3.").arg(status).arg(reason, address));
        return true;
    }
    // Read raw: the parsed header is empty for a relative address, which a host may send.
    const QUrl target = url.resolved(QUrl::fromEncoded(location));
    if (m_mode == Mode::Redirect) {
        m_location = target;
        succeed();
    } else if (!isAllowedAddress(target, m_rules.allowLoopbackHttp)) {
        fail(QStringLiteral("%1 sent Clipwarden on to %2, which is not a secure (https) address.")
                 .arg(address, shown(target)));
    } else if (m_visited.contains(target) || m_visited.size() > maxRedirects) {
        fail(QStringLiteral("%1 sent Clipwarden from address to address in a circle and never to the file.")
                 .arg(shown(m_url)));
    } else {
        m_visited += target;
        sendRequest(target);
    }
    return true;
}

qint64 HttpsTransfer::stallWindowBytes() const
{
    return std::max<qint64>(1, minimumBytesPerSecond * m_rules.stallTimeoutMs / 1000);
}

void HttpsTransfer::onDownloadProgress(qint64 received, qint64 total)
{
    const int percent = total > 0 ? int(std::clamp<qint64>(received * 100 / total, 0, 100)) : -1;
    if (percent == m_percent)
        return;
    m_percent = percent;
    Q_EMIT progress(percent);
}

void HttpsTransfer::onReplyFinished()
{
    if (m_reply->bytesAvailable() > 0) {
        onReadyRead();
        if (!isRunning())
            return;
    }
    if (actOnStatus())
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        fail(QStringLiteral("%1 could not be downloaded: %2.").arg(shown(reply->url()), reply->errorString()));
        return;
    }
    if (m_mode == Mode::File) {
        errno = 0;
        if (!m_file.flush()) {
            fail(QStringLiteral("%1 could not be written: %2.")
                     .arg(QDir::toNativeSeparators(m_file.fileName()), fileFailureText(m_file, errno)));
            return;
        }
        m_file.close();
    }
    succeed();
}

void HttpsTransfer::onStalled()
{
    const QString address = shown(m_reply ? m_reply->url() : m_url);
    const QString seconds = QString::number(m_rules.stallTimeoutMs / 1000.0);
    if (m_windowBytes == 0)
        fail(QStringLiteral("The download of %1 stalled: nothing arrived for %2 seconds.").arg(address, seconds));
    else
        fail(QStringLiteral("The download of %1 stalled: less than %2 arrived in %3 seconds.")
                 .arg(address, sizeText(stallWindowBytes()), seconds));
}

void HttpsTransfer::fail(const QString &errorText)
{
    if (!isRunning())
        return;
    dropReply();
    m_file.close();
    emitResult(JobResult::failure(errorText));
}

void HttpsTransfer::succeed()
{
    dropReply();
    m_file.close();
    emitResult(JobResult::success());
}

void HttpsTransfer::dropReply()
{
    m_stall.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}
