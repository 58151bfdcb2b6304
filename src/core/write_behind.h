#pragma once
// Files the window's thread writes (settings, lists, day-log lines) are handed
// to one writer thread, so the event loop never waits on a disk that another
// program keeps busy. The writer takes them in the order they were given: a
// later save of a file wins over an earlier one, and log lines keep their
// order. Until a save is on disk its content is held here, and readers of
// the program's files take it from here, so a read that follows a save sees
// the whole new file.
//
// Threads that have not asked for deferred writes (the jobs' workers, tests
// without a window) write themselves, as before, and get the result; a save
// or removal first waits for what is queued for the same file, so the last
// one wins (a log line does not wait: lines of two threads have no order).
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace writebehind {

// From now on the calling thread's saves and appends go to the writer (the
// window turns this on for its thread while it lives); calls nest, each on
// matched by an off.
void DeferOnThisThread(bool on);
bool Deferred();

// Replaces the file by a temp file and a rename, creating its folder; with
// sync the data is on the disk before the rename. With a root (a folder
// path lies below), the folders and the file are reached from the root's
// handle without a link at any step (SaveFileBeneath). Deferred: queued,
// true (a failure is written to the critical log). Otherwise the result,
// and the reason in error.
bool Save(const QString& path, const QByteArray& data, bool sync, QString* error = nullptr, const QString& root = {});
// Appends the bytes in one write on an O_APPEND descriptor; makeFolder:
// the folder (one level) is made first when missing.
bool Append(const QString& path, const QByteArray& bytes, bool makeFolder = false);

// Removes the file, in its turn like a save.
bool Remove(const QString& path);

// The content of the newest save of path that is not on disk yet; a null
// array when its newest change is a removal.
std::optional<QByteArray> Pending(const QString& path);
// The whole file as the program last saved it: the pending save, else the
// file once the appends queued for it are written; nothing when it cannot
// be read.
std::optional<QByteArray> ReadWhole(const QString& path);
// Whether the file is there as the program last left it.
bool Exists(const QString& path);
// The same, and a file, not a folder.
bool IsFile(const QString& path);
// Waits until everything queued has been written.
void Flush();
// Waits until what is queued for path has been written: a writer that goes
// to the disk itself does so first, so that no older queued save lands over
// its file.
void Settle(const QString& path);

// Called on the thread that wrote, after each write of a file (tests watch
// which thread writes and hold the writer). Empty: none.
void SetObserver(std::function<void(const QString& path)> observer);

} // namespace writebehind
