/*
 * Builds the enciphered form body posted to the update service, decides whether a reply is worth
 * keeping, reads a build number from a version file, and runs the HTTP exchanges through
 * QtNetwork. TUpdateQEB is constructed with its URL, body and target file, then started once.
 * OnFinished, run by the reply's finished signal, either saves the body or emits done with
 * Unreachable or Refused and the words to show and log. FetchBytes and FetchTextLines run plain
 * GETs and hand the result to a callback on the context's thread. Every request is made through
 * Request, so all share the same transfer timeout and redirect policy.
 */
#include "downloads/update_exchange.h"

#include "core/cipher.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/utils.h"
#include "downloads/update_messages.h"

#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// Ninety seconds; Qt aborts a transfer once no data has moved for this long.
constexpr int TransferTimeoutMs = 90000;

QNetworkRequest Request(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(TransferTimeoutMs);
    // Redirects are followed, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

bool WebUrl(const QUrl& url)
{
    // A file: URL, a relative path or an empty string fails here, before any request is made.
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// The network's words for a failed request: Qt's in the window (in its
// language where Qt's translations have them), and for the logs the error's
// name in plain English ("ConnectionRefusedError": "Connection refused").
Said NetworkWords(const QNetworkReply& reply)
{
    // valueToKey gives the enum's name, for example "HostNotFoundError"; an unknown code gives an
    // empty name.
    QString name = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.error()));
    // The size check keeps a bare "Error" from being chopped to nothing.
    if (name.endsWith(QLatin1String("Error")) && name.size() > 5)
        name.chop(5);
    QString english;
    // Each capital after the first becomes a space and a lower-case letter: "HostNotFound" becomes
    // "Host not found".
    for (const QChar c : name) {
        if (c.isUpper() && !english.isEmpty())
            english += ' ' + c.toLower();
        else
            english += c;
    }
    const QString shown = reply.errorString();
    // Each side falls back on the other when it is empty, so neither the window nor the log is
    // left without words.
    return {shown.isEmpty() ? english : shown, english.isEmpty() ? shown : english};
}
} // namespace

// The values are joined as given, with no escaping; for example, token "a", an empty host and
// version "5" give "token=a&versione=5&ultimo_agg=" followed by the date.
QString UpdateRequestText(const QString& token, const QString& hostName, const QString& version,
                          const QString& catalogDate)
{
    QString text = "token=" + token;
    if (!hostName.isEmpty())
        text += "&hostname=" + hostName;
    return text + "&versione=" + version + "&ultimo_agg=" + catalogDate;
}

QByteArray UpdateRequestBody(const QString& requestText, const QString& requestKey)
{
    // Uppercase hexadecimal needs no URL encoding.
    return "velko=" + EncipherString(requestText, requestKey).toLatin1();
}

// For example, 200 with "text/html; charset=utf-8" is refused; 200 with a zip type but a body
// starting "<HTML>" is refused; 304 is refused.
bool KeepableReply(int status, const QByteArray& contentType, const QByteArray& body)
{
    if (status < 200 || status > 299)
        return false;
    if (contentType.toLower().contains("text/html"))
        return false;
    // Only the first 512 bytes are looked at, and blank space is trimmed first, so leading
    // newlines do not hide a page.
    const QByteArray start = body.left(512).trimmed().toLower();
    return !start.startsWith("<!doctype html") && !start.startsWith("<html");
}

// For example, the lines {"x", "build  1234 y"} give the words "build", "1234", "y" and so 1234;
// fewer than two lines or two words give 0.
int PublishedBuild(const QStringList& versionFile)
{
    if (versionFile.size() < 2)
        return 0;
    const QStringList words = versionFile[1].simplified().split(' ', Qt::SkipEmptyParts);
    return words.size() < 2 ? 0 : SafeStrToInt(words[1]);
}

TUpdateQEB::TUpdateQEB(QNetworkAccessManager* network, QString url, QByteArray body, QString fileName, QObject* parent)
    : QObject(parent), network_(network), url_(std::move(url)), body_(std::move(body)), fileName_(std::move(fileName))
{}

void TUpdateQEB::Start()
{
    // The old file goes even when the URL below is refused.
    QFile::remove(fileName_);
    const QUrl url(url_);
    if (!WebUrl(url)) {
        LogLine(QStringLiteral("Files with update are absent 0"));
        // Queued, so done is emitted from the event loop after Start returns, as on the network
        // path, and never during the call.
        QMetaObject::invokeMethod(
            this, [this] { emit done(Outcome::Unreachable, Say(rsupdateunreachable, "%s", {Say(rsnotwebaddress)})); },
            Qt::QueuedConnection);
        return;
    }
    LogLine(QStringLiteral("Start download updates..."));
    QNetworkRequest request = Request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    reply_ = network_->post(request, body_);
    connect(reply_, &QNetworkReply::finished, this, &TUpdateQEB::OnFinished);
}

void TUpdateQEB::OnFinished()
{
    // reply_ is a QPointer and is null once the reply is destroyed, so a late call does nothing.
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    // deleteLater keeps the reply readable until control goes back to the event loop.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    // An error with no HTTP status is a transport failure (no host, refused, TLS, timeout); an
    // error status such as 404 carries a status and is refused below with its number.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        LogLine(QStringLiteral("Files with update are absent 0"));
        emit done(Outcome::Unreachable, Say(rsupdateunreachable, "%s", {NetworkWords(*reply)}));
        return;
    }
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!KeepableReply(status, type, body)) {
        LogLine(QStringLiteral("Files with update are absent 0"));
        // A 2xx that is not kept is a web page (a proxy's, a login's).
        const bool page = status >= 200 && status <= 299;
        emit done(Outcome::Refused, Say(page ? rsupdatewebpage : rsupdatehttperror, "%d", {status}));
        return;
    }
    QString error;
    if (!SaveFileAtomic(fileName_, body, &error)) {
        LogLine("Files with update are absent 0 " + error);
        emit done(Outcome::Refused, Say(rsupdatenotsaved, "%s", {error}));
        return;
    }
    LogLine(QStringLiteral("Files updated have been downloaded -"));
    emit done(Outcome::Saved, Said());
}

void FetchBytes(QNetworkAccessManager* network, const QUrl& url, QObject* context,
                std::function<void(bool ok, const QByteArray& data)> then)
{
    if (!WebUrl(url)) {
        // Queued, like TUpdateQEB::Start's refusal, so then never runs before FetchBytes returns.
        QMetaObject::invokeMethod(
            context, [then] { then(false, {}); }, Qt::QueuedConnection);
        return;
    }
    QNetworkReply* reply = network->get(Request(url));
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, then] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Both must hold; the body is read only for a successful reply, and a failure hands on
        // empty data.
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
        then(ok, ok ? reply->readAll() : QByteArray());
    });
}

void FetchTextLines(QNetworkAccessManager* network, const QString& url, QObject* context,
                    std::function<void(bool ok, const QStringList& lines)> then)
{
    FetchBytes(network, QUrl(url), context, [then](bool ok, const QByteArray& data) {
        // CR is dropped and the text split on LF; "1.0\r\n42\r\n" gives "1.0", "42" and a trailing
        // empty entry, removed below.
        QStringList lines = QString::fromUtf8(data).remove('\r').split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        then(ok, ok ? lines : QStringList());
    });
}
