#pragma once
#include "core/ui_prompts.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QUrl>
#include <optional>

// The prompts of a test: answers are queued per kind of call and taken in
// order (an empty queue answers "no" / cancelled); every call is recorded.
// Callable from any thread.
class ScriptedPrompts : public UiPrompts {
public:
    struct Call {
        QString kind; // "message", "confirm", "askText", "chooseFile", "chooseFolder", "openUrl", "quit"
        QString title;
        QString text; // message text, label, start folder, URL, exit code
        bool masked = false;
        Severity severity = Severity::Information;
        bool onGuiThread = true;  // asked on the application's thread
        QStringList filters = {}; // chooseFile: the filters offered, in order
    };

    void QueueConfirm(bool yes);
    void QueueText(std::optional<QString> answer);
    void QueueFile(std::optional<QString> answer);
    void QueueFolder(std::optional<QString> answer);
    void QueueOpen(bool opened);

    QList<Call> Calls() const;
    QList<Call> CallsOf(const QString& kind) const;
    QStringList Messages() const; // texts of the message calls
    QList<int> QuitRequests() const;
    // Forgets what was asked so far (queued answers stay).
    void Clear();

    void message(const QString& title, const QString& text, Severity) override;
    bool confirm(const QString& title, const QString& text) override;
    std::optional<QString> askText(const QString& title, const QString& label, bool masked) override;
    std::optional<QString> chooseFile(const FileChoice&) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& start) override;
    bool openUrl(const QUrl&) override;
    void requestQuit(int code) override;

private:
    void Record(const Call& c);
    mutable QMutex mutex_;
    QList<Call> calls_;
    QList<int> quits_;
    QList<bool> confirms_;
    QList<std::optional<QString>> texts_, files_, folders_;
    QList<bool> opens_;
};
