/*
 * Answers UiPrompts calls from queues of per-kind answers that the Queue* methods fill, and
 * records each call for the test to read back. Each prompt method records its call first and only
 * then takes the front of its own queue under the mutex, so an answer is used once, in the order
 * it was queued. Readers get copies taken under the lock. Clear drops the recorded calls and quit
 * codes but keeps answers still queued.
 */
#include "scripted_prompts.h"

#include <QCoreApplication>
#include <QThread>

namespace {
// Takes the front of the queue, or none when it is empty: after one QueueConfirm(true), two
// confirm calls answer true, then false.
template <class T>
T Take(QList<T>& queue, T none)
{
    return queue.isEmpty() ? none : queue.takeFirst();
}
} // namespace

void ScriptedPrompts::QueueConfirm(bool yes)
{
    QMutexLocker l(&mutex_);
    confirms_ << yes;
}
void ScriptedPrompts::QueueText(std::optional<QString> a)
{
    QMutexLocker l(&mutex_);
    texts_ << a;
}
void ScriptedPrompts::QueueFile(std::optional<QString> a)
{
    QMutexLocker l(&mutex_);
    files_ << a;
}
void ScriptedPrompts::QueueFolder(std::optional<QString> a)
{
    QMutexLocker l(&mutex_);
    folders_ << a;
}
void ScriptedPrompts::QueueOpen(bool opened)
{
    QMutexLocker l(&mutex_);
    opens_ << opened;
}

QList<ScriptedPrompts::Call> ScriptedPrompts::Calls() const
{
    QMutexLocker l(&mutex_);
    return calls_;
}

QList<ScriptedPrompts::Call> ScriptedPrompts::CallsOf(const QString& kind) const
{
    QList<Call> out;
    // Filters the copy Calls() returned, so the loop runs without holding the non-recursive mutex.
    for (const Call& c : Calls())
        if (c.kind == kind)
            out << c;
    return out;
}

QStringList ScriptedPrompts::Messages() const
{
    QStringList out;
    for (const Call& c : CallsOf(QStringLiteral("message")))
        out << c.text;
    return out;
}

QList<int> ScriptedPrompts::QuitRequests() const
{
    QMutexLocker l(&mutex_);
    return quits_;
}

void ScriptedPrompts::Clear()
{
    QMutexLocker l(&mutex_);
    calls_.clear();
    quits_.clear();
}

void ScriptedPrompts::Record(const Call& c)
{
    Call call = c;
    const QCoreApplication* app = QCoreApplication::instance();
    // With no application object yet, every call counts as on the GUI thread.
    call.onGuiThread = !app || QThread::currentThread() == app->thread();
    // Record takes the lock itself, so no caller may hold mutex_ when calling it; this is why each
    // prompt records before it locks.
    QMutexLocker l(&mutex_);
    calls_ << call;
}

void ScriptedPrompts::message(const QString& title, const QString& text, Severity severity)
{
    Record({QStringLiteral("message"), title, text, false, severity});
}

bool ScriptedPrompts::confirm(const QString& title, const QString& text)
{
    Record({QStringLiteral("confirm"), title, text});
    QMutexLocker l(&mutex_);
    return Take(confirms_, false);
}

std::optional<QString> ScriptedPrompts::askText(const QString& title, const QString& label, bool masked)
{
    Record({QStringLiteral("askText"), title, label, masked});
    QMutexLocker l(&mutex_);
    return Take(texts_, std::optional<QString>());
}

std::optional<QString> ScriptedPrompts::chooseFile(const FileChoice& choice)
{
    Call call{QStringLiteral("chooseFile"), choice.title, choice.start};
    // Set apart from the braces because filters is the last member of Call, after fields this call
    // leaves at their defaults.
    call.filters = choice.filters;
    Record(call);
    QMutexLocker l(&mutex_);
    return Take(files_, std::optional<QString>());
}

std::optional<QString> ScriptedPrompts::chooseFolder(const QString& title, const QString& start)
{
    Record({QStringLiteral("chooseFolder"), title, start});
    QMutexLocker l(&mutex_);
    return Take(folders_, std::optional<QString>());
}

bool ScriptedPrompts::openUrl(const QUrl& url)
{
    Record({QStringLiteral("openUrl"), QString(), url.toString()});
    QMutexLocker l(&mutex_);
    return Take(opens_, false);
}

void ScriptedPrompts::requestQuit(int code)
{
    // A quit shows both among the calls, its code as text, and in QuitRequests.
    Record({QStringLiteral("quit"), QString(), QString::number(code)});
    QMutexLocker l(&mutex_);
    quits_ << code;
}
