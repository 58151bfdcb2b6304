#pragma once
// The three digest commands of the File menu, from the file dialogs to a
// running THash, and its stop. No widgets: the user is reached through the
// prompts, the window connects the signals.
#include "core/program_context.h"
#include "core/ui_prompts.h"
#include "mediatools/hash.h"

#include <QObject>
#include <QPointer>

class HashController : public QObject {
    Q_OBJECT
public:
    explicit HashController(const ProgramContext& program, QObject* parent = nullptr);
    ~HashController() override; // cancels a running job and waits for it

    // MenuFileCheckHash: one file's digests to the report (the report tab
    // comes forward). isoDirectory: where the dialog opens.
    void CheckHash(const QString& isoDirectory);
    // MenuFileCompHashText: one file's digests, then the comparison dialog
    // (digestsReady); the dialog opens on [Settings] ISO_directory of
    // CFG/VELKO.ini, the program's ISO folder when none is stored.
    void CompareWithText();
    // MenuFileCompHashFile: two files and whether they agree.
    void CompareFiles(const QString& isoDirectory);

    // Starts a job unless one runs; false when one does.
    bool Start(const HashJob& job);
    // The running job ends at its next block ("<file>: cancelled").
    void Stop();
    bool Running() const { return !job_.isNull(); }

signals:
    void showReportTab();
    void jobStarted();
    void reportLine(const QString& line);
    void progress(qint64 done, qint64 total);
    // The first file's digests, for the comparison dialog (ShowHashResult).
    void digestsReady(const QString& file, const QString& md5, const QString& sha1);
    // How the job ended, in a line for the status bar, just before jobEnded:
    // the digests computed, the two verdicts of a comparison, or the line
    // that says why it stopped.
    void outcome(const QString& text);
    void jobEnded(HashEnd end);

private:
    ProgramContext program_;
    QPointer<THash> job_;
};
