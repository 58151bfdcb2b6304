/*
 * Runs the digest job: THash hashes one or two files with DigestFile on the job's thread and sends
 * each line, progress value and end state to the window's thread through Post and PostLatest.
 * Execute hashes File1, keeps its digests in Md5 and Sha1, then hashes File2 if given and compares
 * it with them. Run maps Execute's HashEnd to a JobResult, and Finished emits OnEnded last.
 */
#include "mediatools/hash.h"

#include "core/logs.h"
#include "mediatools/file_digests.h"

QString HashVerdictLine(bool same, const QString& which)
{
    return FormatRes(same ? rshashcorrect : rshashdifferent, "%s", {which});
}

THash::THash(const ProgramContext& program, const HashJob& job) : Job(program), job_(job)
{
    setObjectName(QStringLiteral("THash"));
}

THash::~THash() = default;

void THash::Report(const QString& line)
{
    // line is captured by value, since the emit runs later on the window's thread.
    Post([this, line] { emit OnReport(line); });
}

bool THash::HashOne(const QString& file, QString& md5, QString& sha1, HashEnd& end)
{
    Report(file);
    // StopTest() is DigestFile's cancel test, so Cancel() takes effect before the next block.
    const FileDigests d = DigestFile(file, StopTest(), [this](qint64 done, qint64 total) {
        PostLatest(0, [this, done, total] { emit OnProgress(done, total); });
    });
    switch (d.outcome) {
    case FileDigests::Done:
        md5 = d.md5;
        sha1 = d.sha1;
        Report("MD5: " + md5);
        Report("SHA1: " + sha1);
        return true;
    case FileDigests::Cancelled:
        Report(FormatRes(rshashcancelled, "%s", {file}));
        LogLine("Hash of " + file + " cancelled");
        end = HashEnd::Cancelled;
        return false;
    case FileDigests::Failed:
        break;
    }
    // Only Failed reaches here; d.error gives the reason inside rshashunreadable.
    const Said line = Say(rshashunreadable, "%s %s", {file, d.error});
    Report(line.shown);
    LogLine(line.english);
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
        // Compared with the members Md5 and Sha1; when File1 is empty they are empty, so a lone
        // File2 is reported as different on both.
        Report(HashVerdictLine(Md5 == md5b, QStringLiteral("md5")));
        Report(HashVerdictLine(Sha1 == sha1b, QStringLiteral("sha1")));
    }
    if (job_.NotifyDone)
        Post([this, file = job_.File1, md5 = Md5, sha1 = Sha1] { emit OnDone(file, md5, sha1); });
    return end;
}

JobResult THash::Run()
{
    // Set before Execute so that an exception leaves end_ at Failed for Finished.
    end_ = HashEnd::Failed;
    try {
        end_ = Execute();
    } catch (const std::exception& e) {
        // A fault of the system (memory, a thread): its own words.
        const Said line = Say(rshashstopped, "%s", {QString::fromUtf8(e.what())});
        Report(line.shown);
        LogLine(line.english);
        return JobResult::Failure(line.english);
    }
    switch (end_) {
    case HashEnd::Done:
        return JobResult::Success();
    case HashEnd::Cancelled:
        // A cancel becomes Stop, not Failure, and OnEnded still reports Cancelled.
        return JobResult::Stop();
    case HashEnd::Failed:
        break;
    }
    return JobResult::Failure(QStringLiteral("a file cannot be read"));
}

void THash::Finished(const JobResult&) { emit OnEnded(end_); }
