#pragma once
#include "core/job.h"
#include "core/messages.h"

// The texts of the digest commands.
inline constexpr ResString rshashcorrect{"rshashcorrect", "The %s is the same"};
inline constexpr ResString rshashdifferent{"rshashdifferent", "The %s is different"};
inline constexpr ResString rshashcancelled{"rshashcancelled", "%s: cancelled"};
inline constexpr ResString rshashunreadable{"rshashunreadable", "%s: cannot be read (%s)"};
inline constexpr ResString rshashstopped{"rshashstopped", "Hash stopped: %s"};
inline constexpr ResString rshashdone{"rshashdone", "MD5 and SHA-1 of %s computed"};
inline constexpr ResString rschooseiso{"rschooseiso", "Choose ISO"};
inline constexpr ResString rschooseniso{"rschooseniso", "Choose the %s ISO"};
// The words rschooseniso takes.
inline constexpr ResString rschoosenfirst{"rschoosenfirst", "first"};
inline constexpr ResString rschoosensecond{"rschoosensecond", "second"};

// "The md5 is the same" / "The sha1 is different": which names "md5" or
// "sha1"; a translation that lost its "%s" gives the English line.
QString HashVerdictLine(bool same, const QString& which);

// What a digest job is to do, fixed when it is made.
struct HashJob {
    QString File1;           // the file to hash
    QString File2;           // non-empty: a second file, compared with the first
    bool NotifyDone = false; // raise OnDone with the first file's digests
};

// How a digest job ended.
enum class HashEnd { Done, Cancelled, Failed };

// The digest job: MD5 and SHA-1 of one file, or of two files and whether
// they agree, reported line by line. Made on the window's thread, connected,
// then handed to the program's JobRunner. Lines and the gauge reach the
// window's thread some twenty times a second (the gauge's last value always
// among them); OnEnded is its final event, after every other one, also after
// a cancel or an error. Cancel() ends it at its next block.
class THash : public Job {
    Q_OBJECT
public:
    THash(const ProgramContext& program, const HashJob& job);
    ~THash() override;

    const HashJob& Input() const { return job_; }
    // Any thread.
    void Cancel() { Stop(); }

    // Set by the job: the first file's digests (empty until known).
    QString Md5;
    QString Sha1;

signals:
    void OnReport(const QString& line);
    // Bytes of the file being read so far, and its size.
    void OnProgress(qint64 done, qint64 total);
    // With NotifyDone, once the first file's digests are known (never after
    // a cancel or an error).
    void OnDone(const QString& file, const QString& md5, const QString& sha1);
    void OnEnded(HashEnd end);

protected:
    JobResult Run() override;
    void Finished(const JobResult& result) override;

private:
    // One file's digests, reported; false (and the line saying why) when it
    // was cancelled or could not be read.
    bool HashOne(const QString& file, QString& md5, QString& sha1, HashEnd& end);
    void Report(const QString& line);
    HashEnd Execute();

    const HashJob job_;
    HashEnd end_ = HashEnd::Cancelled; // a job stopped before it began
};
