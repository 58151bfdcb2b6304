#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>

// A `ping` first on PATH that never gets a reply (prints the statistics
// line of a lost packet and fails), for the offline path: nothing is sent
// anywhere. PATH is put back when the object goes.
class FakeOfflinePing {
public:
    FakeOfflinePing()
    {
        const QString script = dir_.path() + "/ping";
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\necho \"1 packets transmitted, 0 received, 100% packet loss, time 0ms\"\nexit 1\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", dir_.path().toUtf8() + ":" + oldPath_);
    }
    ~FakeOfflinePing() { qputenv("PATH", oldPath_); }
    FakeOfflinePing(const FakeOfflinePing&) = delete;
    FakeOfflinePing& operator=(const FakeOfflinePing&) = delete;

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};
