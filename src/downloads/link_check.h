#pragma once
#include "downloads/wget_output.h"

#include <QThread>
#include <functional>

// One check of a download link: wget in spider mode (nothing is fetched)
// finds the remote size and follows redirects. The result goes to done on
// the check's own thread; the receiver carries it over to its thread. The
// entry itself is never touched here: the redirect target comes back in the
// report and the window decides what to do with it.
class TVerificaLink : public QThread {
    Q_OBJECT
public:
    struct Job {
        QString link;
        QString wget;          // the wget to run
        QString wgetWorkDir;   // its working folder; empty: unchanged
        // The settings' proxy account, as the downloads get it (a private
        // wgetrc). Empty user: none.
        QString proxyUser;
        QString proxyPassword;
        int timeoutSeconds = 30;   // connect and read
    };
    TVerificaLink(Job job, std::function<void(const SpiderReport&)> done, QObject* parent = nullptr);
    ~TVerificaLink() override;

protected:
    void run() override;

private:
    Job job_;
    std::function<void(const SpiderReport&)> done_;
};

// The same check on the calling thread.
SpiderReport CheckLink(const TVerificaLink::Job& job);
