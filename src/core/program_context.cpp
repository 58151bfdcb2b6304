/*
 * Gives a ProgramContext accessors that never return null, and builds a complete context for a
 * program folder. Each accessor returns the context's shared object when one is set. Otherwise it
 * returns a function-local static, made once per process on first use, so a default-built context
 * still works. MakeProgramContext fills every shared part, so its contexts never reach those
 * statics.
 */
#include "core/program_context.h"
#include "core/archive.h"
#include "core/job.h"
#include "core/keys.h"

UiPrompts& ProgramContext::Prompts() const
{
    static LoggingPrompts fallback;
    return prompts ? *prompts : fallback;
}

PasswordHolder& ProgramContext::Password() const
{
    // An empty holder that nobody can fill: it stays empty for good.
    static PasswordHolder none;
    return password ? *password : none;
}

const MachineSeams& ProgramContext::Machine() const
{
    static const MachineSeams real;
    return machine ? *machine : real;
}

JobRunner& ProgramContext::Jobs() const
{
    // Every context without its own runner gets this same runner, so their jobs share it.
    static JobRunner shared;
    return jobs ? *jobs : shared;
}

ProgramContext MakeProgramContext(const QString& appDir, std::shared_ptr<UiPrompts> prompts)
{
    ProgramContext ctx;
    ctx.appDir = appDir;
    ctx.sevenZip = SevenZipPath(appDir);
    ctx.keys = ReadProgramKeys(KeysFilePath(appDir));
    ctx.prompts = prompts ? std::move(prompts) : std::make_shared<LoggingPrompts>();
    ctx.password = std::make_shared<PasswordHolder>();
    ctx.jobs = std::make_shared<JobRunner>();
    ctx.machine = std::make_shared<MachineSeams>();
    return ctx;
}
