#include "builder/copy_side_by_side.h"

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

Outcome CopyFiles(const QList<FileCopy>& files, int threads, const std::function<bool()>& shouldStop,
                  const std::function<void(const Progress&)>& report)
{
    Outcome out;
    out.Done.assign(size_t(files.size()), 0);
    // Largest first: the long copies start at once and the small ones fill
    // in beside them, so the last file to end is a small one.
    std::vector<qsizetype> order(size_t(files.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return files[a].Size > files[b].Size; });

    const auto stopAsked = [&] { return shouldStop && shouldStop(); };
    std::mutex m;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    std::atomic<int> failedGroup{INT_MAX}; // the earliest group a file failed in
    std::atomic<bool> stopped{false};      // the user's stop
    std::atomic<qsizetype> filesDone{0};
    std::map<int, QString> reasons; // first reason per failed group
    QString stopReason;
    QList<qsizetype> taken; // since the last report
    qsizetype shown = -1;
    // Per file: the bytes its copy has written so far.
    std::vector<std::atomic<qint64>> written(size_t(files.size()));
    int running = 0;
    const auto failed = [&](int group, const QString& why) {
        std::lock_guard<std::mutex> lock(m);
        reasons.emplace(group, why);
        int now = failedGroup.load();
        while (group < now && !failedGroup.compare_exchange_weak(now, group)) {}
    };
    const auto stop = [&](const QString& why) {
        std::lock_guard<std::mutex> lock(m);
        if (stopReason.isEmpty())
            stopReason = why;
        stopped = true;
    };
    const auto work = [&] {
        int group = 0;
        qsizetype at = -1;
        // The copy's own checks between blocks: a stop, or a failure in this
        // file's group or an earlier one.
        RuleContext quiet;
        quiet.ShouldStop = [&] { return stopped.load() || group >= failedGroup.load() || stopAsked(); };
        quiet.Events.ItemProgress = [&](qint64 v) { written[size_t(at)] = v; };
        for (size_t k = next++; k < order.size() && !stopped; k = next++) {
            const FileCopy& f = files[order[k]];
            group = f.Group;
            if (group >= failedGroup)
                continue;
            if (stopAsked()) {
                stop(QStringLiteral("the copy was stopped"));
                break;
            }
            at = order[k];
            {
                std::lock_guard<std::mutex> lock(m);
                taken << at;
                shown = at;
            }
            try {
                CopyFileProgress(quiet, f.Source, f.Target);
                out.Done[size_t(order[k])] = 1;
                ++filesDone;
            } catch (const RuleStopped& cut) {
                // Cut short for another group's failure, or by the user.
                if (stopAsked())
                    stop(QString::fromUtf8(cut.what()));
            } catch (const RuleFault& fault) {
                failed(group, QString::fromUtf8(fault.what()));
            }
        }
        {
            std::lock_guard<std::mutex> lock(m);
            --running;
        }
        changed.notify_one();
    };

    const int helpers = std::clamp<int>(int(std::min<qsizetype>(files.size(), threads)), 1, 64);
    running = helpers;
    std::vector<std::future<void>> workers;
    workers.reserve(size_t(helpers));
    for (int h = 0; h < helpers; ++h)
        workers.push_back(std::async(std::launch::async, work));
    // Called with m held.
    const auto progress = [&] {
        Progress p;
        p.Taken.swap(taken);
        p.FilesDone = filesDone;
        p.Shown = shown;
        if (shown >= 0)
            p.ShownBytes = written[size_t(shown)];
        return p;
    };
    const auto tell = [&] {
        if (!report)
            return;
        std::unique_lock<std::mutex> lock(m);
        const Progress p = progress();
        lock.unlock();
        report(p);
    };
    {
        std::unique_lock<std::mutex> lock(m);
        while (!changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
            lock.unlock();
            tell();
            lock.lock();
        }
    }
    for (auto& w : workers)
        w.get();
    tell();

    if (stopped) {
        out.FailedGroup = INT_MAX;
        for (qsizetype i = 0; i < files.size(); ++i)
            if (!out.Done[size_t(i)])
                out.FailedGroup = std::min(out.FailedGroup, files[i].Group);
        if (out.FailedGroup == INT_MAX) { // the stop came after the last file
            out.FailedGroup = -1;
            return out;
        }
        out.Failure = stopReason;
    } else if (failedGroup != INT_MAX) {
        out.FailedGroup = failedGroup;
        out.Failure = reasons[failedGroup];
    }
    return out;
}

} // namespace sidebyside
