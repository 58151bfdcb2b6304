/*
 * Checks one download link with wget in spider mode: CheckLink runs wget with one try and the
 * job's timeouts, reads all its output into a SpiderReport and logs the size. TVerificaLink runs
 * the same check as a job, keeping the report from Run until Finished hands it to done.
 */
#include "downloads/link_check.h"

#include "core/logs.h"
#include "core/process.h"
#include "downloads/proxy_wgetrc.h"

#include <algorithm>

SpiderReport CheckLink(const TVerificaLink::Job& job)
{
    // A link that IsWebLink rejects gives a default report, and wget is never started.
    if (!IsWebLink(job.link))
        return {};
    ProcessRunner wget;
    wget.SetProgram(job.wget);
    if (!job.wgetWorkDir.isEmpty())
        wget.SetWorkingDirectory(job.wgetWorkDir);
    // No certificate check is switched off, and the link is one argument. A
    // server that stalls ends the check as a download's try would end.
    const QString timeout = QString::number(std::max(1, job.timeoutSeconds));
    // A timeoutSeconds of 0 or less gives 1-second timeouts.
    wget.SetArguments({QStringLiteral("--spider"), QStringLiteral("--tries=1"), "--connect-timeout=" + timeout,
                       "--read-timeout=" + timeout, job.link});
    // Held until the function returns, so wget can still open its wgetrc while it runs.
    const std::unique_ptr<ProxyWgetrc> wgetrc = UseProxyAccount(wget, job.proxyUser, job.proxyPassword);
    if (!wget.Start())
        return {};
    QByteArray output;
    wget.ReadAll([&output](const QByteArray& chunk) { output += chunk; });
    const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'));
    SpiderReport report = ReadSpiderOutput(lines);
    LogLine("2 Size of file is " + QString::number(report.size));
    return report;
}

TVerificaLink::TVerificaLink(const ProgramContext& program, Job job, std::function<void(const SpiderReport&)> done)
    : ::Job(program), job_(std::move(job)), done_(std::move(done))
{}

JobResult TVerificaLink::Run()
{
    report_ = CheckLink(job_);
    return JobResult::Success();
}

void TVerificaLink::Finished(const JobResult&)
{
    if (done_)
        done_(report_);
}
