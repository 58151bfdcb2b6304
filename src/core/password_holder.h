#pragma once
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <functional>

// The sudo password, held in memory only and shared by the window and the
// workers. It takes a password only once a check said yes, so a candidate
// being tried never replaces the one a worker is using. Whatever it held is
// overwritten with zeros when it is cleared, replaced or destroyed.
class PasswordHolder {
public:
    PasswordHolder() = default;
    ~PasswordHolder();
    PasswordHolder(const PasswordHolder&) = delete;
    PasswordHolder& operator=(const PasswordHolder&) = delete;

    // Runs check on the candidate (outside the lock, so readers are never
    // held up by a slow check) and keeps the candidate only when it passed.
    bool AcceptChecked(const QString& candidate, const std::function<bool(const QString&)>& check);
    void Clear();
    bool IsEmpty() const;
    // The password and a line break, as sudo reads it from standard input;
    // the caller wipes its copy after use.
    QByteArray StdinLine() const;

    // Tests: sees each stored buffer right after it was overwritten, before
    // it is given back (an empty function removes the observer).
    static void SetWipeObserver(std::function<void(const QByteArray& wiped)> observer);

private:
    void WipeLocked();
    mutable QMutex mutex_;
    QByteArray secret_;
};

// Overwrites the bytes (and so the detached copy the caller holds) with zeros.
void WipeBytes(QByteArray& bytes);
