#pragma once
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The test HTTP server (tests/common/http_server.py) on 127.0.0.1 with a
// free port, serving the files of a folder of the test's own. It lives as
// long as the object; nothing it serves leaves the machine.
class LocalHttpServer {
public:
    // root: the folder served; empty: a temporary one (Root()).
    explicit LocalHttpServer(const QString& root = {}) : root_(root.isEmpty() ? tmp_.path() + "/www" : root)
    {
        QDir().mkpath(root_);
        log_ = tmp_.path() + "/requests.log";
        // The system's python: a version manager's shim on PATH costs a
        // shell start for every server.
        proc_.setProgram(QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                               : QStringLiteral("python3"));
        proc_.setArguments({QStringLiteral(VELKO_SOURCE_DIR "/tests/common/http_server.py"), root_, log_});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start();
        if (!proc_.waitForStarted(60000))
            return;
        // A loaded machine may take a while to start it.
        while (proc_.waitForReadyRead(60000)) {
            const QString line = QString::fromUtf8(proc_.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PORT "))) {
                port_ = line.mid(5).toInt();
                break;
            }
        }
    }
    ~LocalHttpServer()
    {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    bool ok() const { return port_ > 0; }
    int Port() const { return port_; }
    QString Root() const { return root_; }
    // "http://127.0.0.1:<port>" + path.
    QString Url(const QString& path) const { return "http://127.0.0.1:" + QString::number(port_) + path; }
    // Writes a file of n pseudo-random bytes below the root; its content.
    QByteArray Put(const QString& name, qint64 n, quint32 seed = 7) const
    {
        QByteArray data(n, Qt::Uninitialized);
        quint32 x = seed;
        for (qint64 i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            data[i] = char(x >> 24);
        }
        PutData(name, data);
        return data;
    }
    void PutData(const QString& name, const QByteArray& data) const
    {
        QFile f(root_ + "/" + name);
        QDir().mkpath(QFileInfo(f).path());
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
    // "GET <path> <Range or ->" per request, in order.
    QStringList Requests() const
    {
        QFile f(log_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Every request in order: "command", "path", "headers" (an object of
    // the request's header lines) and, for a POST, "body".
    QList<QJsonObject> FullRequests() const
    {
        QFile f(log_ + ".json");
        QList<QJsonObject> requests;
        if (!f.open(QIODevice::ReadOnly))
            return requests;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                requests << QJsonDocument::fromJson(line).object();
        return requests;
    }

private:
    QTemporaryDir tmp_;
    QString root_;
    QString log_;
    QProcess proc_;
    int port_ = 0;
};
