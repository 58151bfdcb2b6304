#pragma once
#include "core/job.h"
#include "downloads/wget_output.h"

#include <functional>

// One check of a download link: wget in spider mode (nothing is fetched)
// finds the remote size and follows redirects, as a job. The result goes to
// done on the window's thread, as the job's final event. The entry itself
// is never touched here: the redirect target comes back in the report and
// the window decides what to do with it.
class TVerificaLink : public ::Job {
    Q_OBJECT
public:
    struct Job {
        QString link;
        QString wget;        // the wget to run
        QString wgetWorkDir; // its working folder; empty: unchanged
        // The settings' proxy account, as the downloads get it (a private
        // wgetrc). Empty user: none.
        QString proxyUser;
        QString proxyPassword;
        int timeoutSeconds = 30; // connect and read
    };
    // done gets the report on the window's thread, as the final event.
    TVerificaLink(const ProgramContext& program, Job job, std::function<void(const SpiderReport&)> done);

protected:
    JobResult Run() override;
    void Finished(const JobResult& result) override;

private:
    Job job_;
    std::function<void(const SpiderReport&)> done_;
    SpiderReport report_{};
};

// The same check on the calling thread.
SpiderReport CheckLink(const TVerificaLink::Job& job);
