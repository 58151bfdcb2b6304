#pragma once
#include "core/program_context.h"
#include "scripted_prompts.h"
#include "testutil.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A program folder's context for a window under test: the data key of the
// shipped catalogs and the test's prompts.
inline ProgramContext WithPrompts(ProgramContext ctx, std::shared_ptr<UiPrompts> prompts)
{
    ctx.keys.dataKey = QStringLiteral("VelkoTallimorKey");
    ctx.prompts = std::move(prompts);
    return ctx;
}

// What the prompts were told, as one text.
inline QString AllMessages(const ScriptedPrompts& prompts)
{
    QStringList all;
    for (const ScriptedPrompts::Call& c : prompts.CallsOf(QStringLiteral("message")))
        all << c.title + ": " + c.text;
    return all.join('\n');
}

// A temporary copy of the assembled program folder (build/app).
class AppCopy {
public:
    AppCopy()
    {
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), AssembledProgramFolder() + "/.", dir_.path()});
        QDir(dir_.path()).mkpath(QStringLiteral("log"));
    }
    QString path() const { return dir_.path(); }
    QString cfg(const QString& name = {}) const { return dir_.path() + "/CFG/" + name; }

private:
    QTemporaryDir dir_;
};

// A read-only bind mount over a file or folder for the life of the object
// (root ignores file modes, a read-only mount it does not).
class ReadOnlyBind {
public:
    explicit ReadOnlyBind(const QString& path) : path_(path)
    {
        ok_ = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), path, path}) == 0 &&
              QProcess::execute(QStringLiteral("mount"),
                                {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), path, path}) == 0;
    }
    ~ReadOnlyBind() { QProcess::execute(QStringLiteral("umount"), {path_}); }
    bool ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
};
