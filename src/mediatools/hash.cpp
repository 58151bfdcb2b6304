#include "mediatools/hash.h"

#include "core/logs.h"
#include "mediatools/file_digests.h"

#include <QCoreApplication>
#include <QDeferredDeleteEvent>

QString HashVerdictLine(bool same, const QString& which)
{
    return FormatRes(same ? rshashcorrect : rshashdifferent, "%s", {which});
}

THash::THash(const ProgramContext& program, const HashJob& job, QObject* parent)
    : QThread(parent), program_(program), job_(job)
{
    setObjectName(QStringLiteral("THash"));
    setStackSize(StackSize);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

THash::~THash() = default;

void THash::Report(const QString& line)
{
    delivery_.Add([this, line] { emit OnReport(line); });
}

bool THash::HashOne(const QString& file, QString& md5, QString& sha1, HashEnd& end)
{
    Report(file);
    const FileDigests d = DigestFile(
        file, [this] { return cancel_.load(); },
        [this](qint64 done, qint64 total) { delivery_.Set(0, [this, done, total] { emit OnProgress(done, total); }); });
    switch (d.outcome) {
    case FileDigests::Done:
        md5 = d.md5;
        sha1 = d.sha1;
        Report("MD5: " + md5);
        Report("SHA1: " + sha1);
        return true;
    case FileDigests::Cancelled:
        Report(file + ": cancelled");
        LogLine("Hash of " + file + " cancelled");
        end = HashEnd::Cancelled;
        return false;
    case FileDigests::Failed:
        break;
    }
    Report(file + ": cannot be read (" + d.error + ")");
    LogLine("Hash of " + file + " failed: " + d.error);
    end = HashEnd::Failed;
    return false;
}

HashEnd THash::Execute()
{
    HashEnd end = HashEnd::Done;
    QString md5, sha1;
    if (!job_.File1.isEmpty()) {
        if (!HashOne(job_.File1, md5, sha1, end))
            return end;
        Md5 = md5;
        Sha1 = sha1;
    }
    if (!job_.File2.isEmpty()) {
        Report(QString());
        QString md5b, sha1b;
        if (!HashOne(job_.File2, md5b, sha1b, end))
            return end;
        Report(QString());
        Report(HashVerdictLine(Md5 == md5b, QStringLiteral("md5")));
        Report(HashVerdictLine(Sha1 == sha1b, QStringLiteral("sha1")));
    }
    if (job_.NotifyDone)
        delivery_.Add([this, file = job_.File1, md5 = Md5, sha1 = Sha1] { emit OnDone(file, md5, sha1); });
    return end;
}

void THash::run()
{
    HashEnd end = HashEnd::Failed;
    try {
        end = Execute();
    } catch (const std::exception& e) {
        Report("Hash stopped: " + QString::fromUtf8(e.what()));
    }
    delivery_.Add([this, end] { emit OnEnded(end); });
    delivery_.Flush();
}

// The thread has ended, but its last events may still be on their way (or a
// dialog opened by OnDone still runs): the job goes once they are delivered.
bool THash::event(QEvent* e)
{
    if (e->type() == QEvent::DeferredDelete && delivery_.Busy()) {
        delivery_.WhenIdle([this] { QCoreApplication::postEvent(this, new QDeferredDeleteEvent); });
        return true;
    }
    return QThread::event(e);
}
