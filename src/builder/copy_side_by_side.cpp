#include "builder/copy_side_by_side.h"

#include "builder/rule_messages.h"
#include "builder/rules.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <numeric>

namespace sidebyside {

namespace {

// One call of CopyFiles: the helper threads take the files from one queue
// and share what they learn; the calling thread only waits and reports.
class Copier {
public:
    Copier(const QList<FileCopy>& files, const std::function<bool()>& shouldStop)
        : files_(files), shouldStop_(shouldStop), written_(size_t(files.size()))
    {
        out_.Done.assign(size_t(files.size()), 0);
        // Largest first: the long copies start at once and the small ones
        // fill in beside them, so the last file to end is a small one.
        order_.resize(size_t(files.size()));
        std::iota(order_.begin(), order_.end(), 0);
        std::stable_sort(order_.begin(), order_.end(),
                         [&](qsizetype a, qsizetype b) { return files[a].Size > files[b].Size; });
    }

    Outcome Run(int threads, const std::function<void(const Progress&)>& report);

private:
    bool StopAsked() const { return shouldStop_ && shouldStop_(); }
    void Failed(int group, const Said& why);
    void Stop(const Said& why);
    void Work();
    // The files taken up since the last report and how far the copy is.
    void Tell(const std::function<void(const Progress&)>& report);
    Outcome Ending();

    const QList<FileCopy>& files_;
    const std::function<bool()>& shouldStop_;
    Outcome out_;
    std::vector<qsizetype> order_; // positions in files_, in the order they are taken up
    std::mutex m_;
    std::condition_variable changed_;
    std::atomic<size_t> next_{0};
    std::atomic<int> failedGroup_{INT_MAX}; // the earliest group a file failed in
    std::atomic<bool> stopped_{false};      // the user's stop
    std::atomic<qsizetype> filesDone_{0};
    std::map<int, Said> reasons_; // first reason per failed group
    Said stopReason_;
    QList<qsizetype> taken_; // since the last report
    qsizetype shown_ = -1;
    // Per file: the bytes its copy has written so far.
    std::vector<std::atomic<qint64>> written_;
    int running_ = 0;
};

void Copier::Failed(int group, const Said& why)
{
    std::lock_guard<std::mutex> lock(m_);
    reasons_.emplace(group, why);
    int now = failedGroup_.load();
    while (group < now && !failedGroup_.compare_exchange_weak(now, group)) {}
}

void Copier::Stop(const Said& why)
{
    std::lock_guard<std::mutex> lock(m_);
    if (stopReason_.isEmpty())
        stopReason_ = why;
    stopped_ = true;
}

void Copier::Work()
{
    int group = 0;
    qsizetype at = -1;
    // The copy's own checks between blocks: a stop, or a failure in this
    // file's group or an earlier one.
    RuleContext quiet;
    quiet.ShouldStop = [&] { return stopped_.load() || group >= failedGroup_.load() || StopAsked(); };
    quiet.Events.ItemProgress = [&](qint64 v) { written_[size_t(at)] = v; };
    for (size_t k = next_++; k < order_.size() && !stopped_; k = next_++) {
        const FileCopy& f = files_[order_[k]];
        group = f.Group;
        if (group >= failedGroup_)
            continue;
        if (StopAsked()) {
            Stop(Say(rscopywasstopped));
            break;
        }
        at = order_[k];
        {
            std::lock_guard<std::mutex> lock(m_);
            taken_ << at;
            shown_ = at;
        }
        try {
            CopyFileProgress(quiet, f.Source, f.Target);
            out_.Done[size_t(at)] = 1;
            ++filesDone_;
        } catch (const RuleStopped& cut) {
            // Cut short for another group's failure, or by the user.
            if (StopAsked())
                Stop(cut.Text());
        } catch (const RuleFault& fault) {
            Failed(group, fault.Text());
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        --running_;
    }
    changed_.notify_one();
}

void Copier::Tell(const std::function<void(const Progress&)>& report)
{
    if (!report)
        return;
    Progress p;
    {
        std::lock_guard<std::mutex> lock(m_);
        p.Taken.swap(taken_);
        p.FilesDone = filesDone_;
        p.Shown = shown_;
        if (shown_ >= 0)
            p.ShownBytes = written_[size_t(shown_)];
    }
    report(p);
}

Outcome Copier::Run(int threads, const std::function<void(const Progress&)>& report)
{
    const int helpers = std::clamp<int>(int(std::min<qsizetype>(files_.size(), threads)), 1, 64);
    running_ = helpers;
    std::vector<std::future<void>> workers;
    workers.reserve(size_t(helpers));
    for (int h = 0; h < helpers; ++h)
        workers.push_back(std::async(std::launch::async, [this] { Work(); }));
    {
        std::unique_lock<std::mutex> lock(m_);
        while (!changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return running_ == 0; })) {
            lock.unlock();
            Tell(report);
            lock.lock();
        }
    }
    for (auto& w : workers)
        w.get();
    Tell(report);
    return Ending();
}

Outcome Copier::Ending()
{
    if (stopped_) {
        out_.FailedGroup = INT_MAX;
        for (qsizetype i = 0; i < files_.size(); ++i)
            if (!out_.Done[size_t(i)])
                out_.FailedGroup = std::min(out_.FailedGroup, files_[i].Group);
        if (out_.FailedGroup == INT_MAX) { // the stop came after the last file
            out_.FailedGroup = -1;
            return out_;
        }
        out_.Failure = stopReason_;
    } else if (failedGroup_ != INT_MAX) {
        out_.FailedGroup = failedGroup_;
        out_.Failure = reasons_[failedGroup_];
    }
    return out_;
}

} // namespace

Outcome CopyFiles(const QList<FileCopy>& files, int threads, const std::function<bool()>& shouldStop,
                  const std::function<void(const Progress&)>& report)
{
    return Copier(files, shouldStop).Run(threads, report);
}

} // namespace sidebyside
