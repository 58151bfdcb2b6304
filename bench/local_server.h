#pragma once
// The HTTP server of the tests on 127.0.0.1 for the benches (needs
// VELKO_SOURCE_DIR): the benches reach no other address.
#include <QFileInfo>
#include <QProcess>
#include <QString>

// The test server of tests/common, serving root; it prints its port first.
class LocalHttpServer {
public:
    explicit LocalHttpServer(const QString& root, const QString& log)
    {
        proc_.start(QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                    {QStringLiteral(VELKO_SOURCE_DIR "/tests/common/http_server.py"), root, log});
        proc_.waitForStarted();
        while (port_ == 0 && proc_.waitForReadyRead(60000)) {
            const QString line = QString::fromUtf8(proc_.readLine()).trimmed();
            if (line.startsWith("PORT "))
                port_ = line.mid(5).toInt();
        }
    }
    ~LocalHttpServer()
    {
        proc_.kill();
        proc_.waitForFinished();
    }
    QString Url(const QString& path) const { return "http://127.0.0.1:" + QString::number(port_) + path; }

private:
    QProcess proc_;
    int port_ = 0;
};
