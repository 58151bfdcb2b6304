/*
 * Helpers for the content build and its entry point. File sizes drive the whole-job gauge,
 * TreePaths takes a one-time listing, and RemoveCreatedPaths undoes what a failed entry made.
 * MenuBootFiles collects the files an entry's menu lines boot, so the build can check that the
 * image gave any of them. BuildContent runs the content step list over a ContentRecord and copies
 * its results back to the job however the steps end.
 */
#include "builder/content_build.h"
#include "builder/content_steps.h"

#include "builder/boot_files.h"
#include "builder/build_steps.h"
#include "builder/drive_intent.h"
#include "builder/extract_ahead.h"
#include "builder/drive_record.h"
#include "builder/rules.h"
#include "core/drive_files.h"
#include "core/catalog_readers.h"
#include "core/file_primitives.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

using namespace buildmsg;

// The gauge counts thousands of bytes: 5,000,000 bytes gives 5000, and 1000 bytes or fewer gives a
// fixed 100.
qint64 TotalGaugeMax(qint64 totalSize) { return totalSize > 1000 ? totalSize / 1000 : 100; }

qint64 IsoFileSize(const Software& e)
{
    const QFileInfo fi(e.IsoPath + e.IsoFileName);
    // The result is -1 when there is no file name or the path is not a regular file.
    return (!e.IsoFileName.isEmpty() && fi.isFile()) ? fi.size() : -1;
}

QSet<QString> TreePaths(const QString& folder)
{
    QSet<QString> out;
    const QString top = QDir::cleanPath(folder);
    if (!QFileInfo(top).isDir())
        return out;
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        // The folder path and its separator are cut off, so top "/b" and "/b/x/y" give "x/y".
        const QString rel = fi.filePath().mid(top.size() + 1);
        // A link to a folder gets no "/", so it is removed as a file and never entered.
        out.insert(fi.isDir() && !fi.isSymLink() ? rel + "/" : rel);
    }
    return out;
}

QStringList RemoveCreatedPaths(const QString& root, const QStringList& created)
{
    const QString top = QDir::cleanPath(root) + "/";
    // Each path is reached from the root's handle without a link at any step.
    const UniqueFd rootFd = OpenFolder(root);
    QStringList files, folders, left;
    for (const QString& rel : created)
        (rel.endsWith('/') ? folders : files) << rel;
    for (const QString& rel : files)
        if (!RemoveBeneath(rootFd.Get(), rel, Removing::File))
            left << top + rel;
    // Deepest first, so each folder is empty when its turn comes.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count('/') > b.count('/'); });
    for (const QString& rel : folders)
        if (!RemoveBeneath(rootFd.Get(), rel, Removing::EmptyFolder) && errno != ENOTDIR)
            left << QDir::cleanPath(top + rel);
    return left;
}

namespace {
bool IsMenuLineRule(const QString& name, bool isoJob) { return name == (isoJob ? "PathMenuISO" : "PathMenuUSB"); }
} // namespace

QStringList MenuBootFiles(const Software& entry, const SoftwareList& catalogDer, const QString& buildRoot,
                          const QString& dirExtr, bool isoJob)
{
    // The rules are copied, so the base entry's rules can be appended without changing the entry.
    QList<Rule> rules = entry.Rules;
    if (entry.IsDerived)
        for (const SoftwarePtr& base : catalogDer)
            if (base->Name == entry.Derivata) {
                rules += base->Rules;
                break;
            }
    QStringList out;
    // With dirExtr "ubuntu" only paths starting "/ubuntu/" count; with an empty dirExtr every
    // absolute path does.
    const QString own = dirExtr.isEmpty() ? QString() : "/" + dirExtr + "/";
    for (const Rule& r : rules) {
        if (!IsMenuLineRule(r.Name, isoJob))
            continue;
        const QString text = ReplaceAllNoCase(r.Value, "DirEstrazione", dirExtr);
        // For "LINUX /ubuntu/vmlinuz|APPEND initrd=/ubuntu/a.gz,/ubuntu/b.gz", the words "LINUX"
        // and "APPEND" fail the "/" test, "initrd=" is stripped, and the comma splits out both
        // images.
        for (const QString& field : text.split('|'))
            for (QString word : field.split(' ', Qt::SkipEmptyParts)) {
                if (word.startsWith("initrd=", Qt::CaseInsensitive))
                    word = word.mid(7);
                for (const QString& path : word.split(',', Qt::SkipEmptyParts)) {
                    // The program's own boot files (/memdisk, /linux.c32)
                    // are no proof that the entry's image gave anything.
                    if (!path.startsWith('/') || (!own.isEmpty() && !path.startsWith(own)))
                        continue;
                    // mid(1) drops the leading "/", so buildRoot must end with "/": "/r/" gives
                    // "/r/ubuntu/vmlinuz".
                    const QString abs = QDir::cleanPath(buildRoot + path.mid(1));
                    // Duplicates are dropped and first-seen order is kept.
                    if (!out.contains(abs))
                        out << abs;
                }
            }
    }
    return out;
}

bool BuildContent(ContentJob& job)
{
    using namespace contentsteps;
    RuleContext& ctx = *job.Ctx;
    ContentRecord rec(job);
    // What the steps hand the rules lives as long as the build, whatever
    // step ends it.
    // The job gets its outputs also when a step throws.
    const struct StepsEnd {
        ContentJob& job;
        RuleContext& ctx;
        ContentRecord& rec;
        // The destructor runs on a return or a throw: it ends the context's share of the helpers
        // the steps created and hands the record's totals, installed entries and leftovers to the
        // job.
        ~StepsEnd()
        {
            ctx.Track.reset();
            ctx.Ahead.reset();
            ctx.BootFiles.reset();
            ctx.DiscChecks.reset();
            job.TotalSize = rec.TotalSize;
            job.Installed = rec.Installed;
            job.Left = rec.Left;
        }
    } stepsEnd{job, ctx, rec};
    // RunSteps returns false at the first step that fails; a Skip ends the list early but still
    // succeeds.
    return RunSteps(ContentSteps(), job, ctx, rec);
}
