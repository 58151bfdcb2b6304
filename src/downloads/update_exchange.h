#pragma once
#include "core/messages.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The catalog-update exchange and the update check speak HTTP through
// QtNetwork: the replies arrive as signals, so the window's thread never
// waits, and TLS errors are never ignored.

// The date asked for when CFG/ForceUpdate.txt asks for a forced update.
inline const QString ForcedCatalogDate = QStringLiteral("2015-01-01 12.00");

// The request text before it is enciphered: "token=..", "&hostname=.."
// (left out for an empty host name), "&versione=..", "&ultimo_agg=..".
QString UpdateRequestText(const QString& token, const QString& hostName, const QString& version,
                          const QString& catalogDate);
// The form body that is posted: "velko=" and the enciphered request.
QByteArray UpdateRequestBody(const QString& requestText, const QString& requestKey);

// A reply the exchange may keep: a 2xx status and no HTML page (a proxy's
// or server's error page is not an update).
bool KeepableReply(int status, const QByteArray& contentType, const QByteArray& body);

// The published build: the second word of the version file's second line;
// 0 when there is none, -1 when it is not a number.
int PublishedBuild(const QStringList& versionFile);

// TUpdateQEB: posts the request and saves a keepable reply as FileName
// (temp file + rename). Any older FileName is deleted before the post, so a
// failed exchange never leaves a stale reply to import. It is used once.
class TUpdateQEB : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Saved, Unreachable, Refused };
    TUpdateQEB(QNetworkAccessManager* network, QString url, QByteArray body, QString fileName,
               QObject* parent = nullptr);
    void Start();
    QString FileName() const { return fileName_; }

signals:
    // why: what the window says of an exchange that brought nothing (the
    // network's words, the HTTP status of a refused reply); empty when saved.
    void done(TUpdateQEB::Outcome outcome, const Said& why);

private:
    void OnFinished();

    QNetworkAccessManager* network_;
    QString url_;
    QByteArray body_;
    QString fileName_;
    QPointer<QNetworkReply> reply_;
};

// GET of a small text (the version file, the release notes, the banner):
// the lines, or nothing on any failure. then runs on the caller's thread.
void FetchTextLines(QNetworkAccessManager* network, const QString& url, QObject* context,
                    std::function<void(bool ok, const QStringList& lines)> then);
// The same for bytes, with the reply's content type.
void FetchBytes(QNetworkAccessManager* network, const QUrl& url, QObject* context,
                std::function<void(bool ok, const QByteArray& data)> then);
