#pragma once
#include "core/job.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

// The check of every download link of the catalogs ("Verify all link"):
// wget in spider mode for each entry's link, one list after the other, the
// links that do not answer twice reported on the report memo and in
// verifica_link.txt of the program folder.

struct LinkCheckEntry {
    QString id, name, link;
};
struct LinkCheckList {
    QString title; // "Antivirus (", "Utility (", ...
    QList<LinkCheckEntry> entries;
    bool always = true; // false: left out when it has no entries
};

struct LinkVerifyJob {
    QString appDir;
    QString wget;        // empty: no wget (nothing can be checked)
    QString wgetWorkDir; // the program's own wget runs in its folder
    QString contactLine; // "If you find broken links ..." with the contact address; empty: none known
    QList<LinkCheckList> lists;
};

// The worker's events, called on its thread; the receiver carries them to
// its own.
struct LinkVerifySink {
    std::function<void(const QString&)> listText; // LabelType
    std::function<void(const QString&)> itemText; // LabelNumber
    std::function<void(const QString&)> memoLine; // a line of the report memo
    std::function<void(int panel, const QString&)> panel;
    std::function<void(bool stopped)> finished; // always, last
};

// What one spider run tells: 1 the link answers (or is not tested), 0 it
// does not, -1 there is no wget. unknownSize: it answered without a size.
struct SpiderVerdict {
    int result = 0;
    bool unknownSize = false;
};
// Reads wget's log of a spider run as the link check does: a size line
// with a number, or a redirect, answers; "200 OK", "unspecified" or
// "302 Found" without a number answers with an unknown size.
SpiderVerdict ReadSpiderLog(const QStringList& lines);
// wget's log file name for an entry: its display name with everything but
// letters, digits, "_" and "-" taken out ("link" when nothing is left).
QString SpiderLogName(const QString& displayName);

class TWget : public Job {
    Q_OBJECT
public:
    // The Exit button stops it (Stop()): the check ends after the link under way.
    TWget(const ProgramContext& program, LinkVerifyJob job, LinkVerifySink sink);
    static QString ReportPath(const QString& appDir) { return appDir + "/verifica_link.txt"; }

protected:
    JobResult Run() override;

private:
    int SpiderCheckUrl(const QString& link, const QString& displayName, bool* unknownSize);
    bool CheckLinkAndReport(const LinkCheckEntry& entry);
    void AppendLinkReport(const QString& line);

    LinkVerifyJob job_;
    LinkVerifySink sink_;
};
