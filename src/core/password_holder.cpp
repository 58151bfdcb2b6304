/*
 * Keeps the sudo password as UTF-8 bytes under a per-object mutex and zeroes each buffer before
 * letting it go. A process-wide observer, guarded by its own mutex, lets tests look at the zeroed
 * bytes.
 */
#include "core/password_holder.h"

#include <cstring>

namespace {
QMutex observerMutex;
std::function<void(const QByteArray&)> wipeObserver;
} // namespace

void PasswordHolder::SetWipeObserver(std::function<void(const QByteArray&)> observer)
{
    QMutexLocker lock(&observerMutex);
    wipeObserver = std::move(observer);
}

void WipeBytes(QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // volatile keeps the compiler from dropping a write to memory freed next.
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

PasswordHolder::~PasswordHolder()
{
    QMutexLocker lock(&mutex_);
    WipeLocked();
}

void PasswordHolder::WipeLocked()
{
    if (secret_.isEmpty())
        return;
    WipeBytes(secret_);
    {
        QMutexLocker lock(&observerMutex);
        if (wipeObserver)
            wipeObserver(secret_);
    }
    secret_.clear();
}

bool PasswordHolder::AcceptChecked(const QString& candidate, const std::function<bool(const QString&)>& check)
{
    // The check runs before the lock is taken. An empty candidate, or a missing check, is refused
    // without calling anything.
    if (candidate.isEmpty() || !check || !check(candidate))
        return false;
    QByteArray fresh = candidate.toUtf8();
    QMutexLocker lock(&mutex_);
    WipeLocked();
    // The assignment shares fresh's buffer; detach gives secret_ its own copy, so wiping fresh
    // next zeroes only the temporary and not the kept password.
    secret_ = fresh;
    secret_.detach();
    WipeBytes(fresh);
    return true;
}

void PasswordHolder::Clear()
{
    QMutexLocker lock(&mutex_);
    WipeLocked();
}

bool PasswordHolder::IsEmpty() const
{
    QMutexLocker lock(&mutex_);
    return secret_.isEmpty();
}

QByteArray PasswordHolder::StdinLine() const
{
    QMutexLocker lock(&mutex_);
    QByteArray line;
    // Reserving size + 1 lets both appends fit in the one allocation.
    line.reserve(secret_.size() + 1);
    line.append(secret_).append('\n');
    return line;
}
