/*
 * Runs the download queue. Rows wait in rows_; up to numDL_ of the SlotCount slots each drive one
 * TDownload worker; and an enciphered queue file mirrors both, so the queue survives a restart. A
 * click first checks connectivity, then a TVerificaLink spider checks the link's size and
 * redirect, and only then is the entry written to the queue file and appended to rows_. START
 * moves rows into free slots and starts their workers one turn at a time. Each worker's progress
 * and end come back tagged with a serial, so events from a slot stopped meanwhile find no match.
 * After an end, Tail waits the configured pause before the slot takes the next row. Button states,
 * counters and slot views are kept here and announced by signals.
 */
#include "mainwindow/controllers/download_controller.h"
#include "core/program_settings.h"

#include "builder/rule_messages.h"
#include "core/catalog_lookups.h"
#include "core/connectivity.h"
#include "core/iso_lists.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/tools.h"
#include "core/utils.h"
#include "core/write_behind.h"
#include "downloads/download_messages.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/config_loader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {
// Title of this controller's message boxes.
const QString kTitle = QStringLiteral("VELKO Tallimor");
// A queue file this small holds no entry yet.
constexpr qint64 EmptyQueueFileBytes = 190;
// 1048576 bytes; a known reported size under this is treated as a link that does not lead to the
// file.
constexpr qint64 SmallestDownload = 1048576;

QString S(const char* text) { return QString::fromLatin1(text); }

// Uses the English fallback whenever FormatResStrict gives no text for rs with the expected
// placeholders.
QString Strict(const ResString& rs, const char* expected, std::initializer_list<QVariant> args, const QString& fallback)
{
    const std::optional<QString> text = FormatResStrict(rs, expected, args);
    return text ? *text : fallback;
}
} // namespace

DownloadController::DownloadController(const ProgramContext& program, CatalogLists& catalogs, DownloadHooks hooks,
                                       QObject* parent)
    : QObject(parent), program_(program), catalogs_(catalogs), hooks_(std::move(hooks))
{
    // The stored slot count is clamped to 1..SlotCount; for example, a stored 0 gives 1.
    numDL_ = std::clamp(ProgramSettings(program_.appDir).Read(Setting::DownloadSlots), 1, SlotCount);
}

DownloadController::~DownloadController()
{
    // Closing ends every wget at once; the workers only have to notice.
    for (const QPointer<TDownload>& w : workers_)
        if (w)
            w->Stop();
    // Every worker is asked to stop before any is waited for, so their endings overlap instead of
    // running one after another. The spider checks are then waited for too.
    for (const QPointer<TDownload>& w : workers_)
        if (w)
            program_.Jobs().StopAndWait(w);
    for (const QPointer<TVerificaLink>& c : checks_)
        if (c)
            program_.Jobs().StopAndWait(c);
}

// ---- small helpers -------------------------------------------------------------

QString DownloadController::Report(const QString& text)
{
    // Returns the text so a caller can report a line and reuse it in one expression.
    emit reportLine(text);
    return text;
}

// Every button change goes through here, so the window hears of each change once.
void DownloadController::SetButtons(const std::function<void(ButtonState&)>& change)
{
    change(buttons_);
    emit buttonsChanged();
}

void DownloadController::EmptyQueueButtons()
{
    SetButtons([](ButtonState& b) {
        b.startEnabled = false;
        b.startCaption = Tr(rsstart);
        b.runShapeSolid = false;
        b.runEnabled = false;
        b.clearEnabled = false;
    });
}

void DownloadController::ReadyQueueButtons()
{
    SetButtons([](ButtonState& b) {
        b.startEnabled = true;
        b.startCaption = Tr(rsstart);
        b.runShapeSolid = true;
        b.runEnabled = true;
        b.clearEnabled = true;
    });
}

void DownloadController::Counters() { emit countersChanged(done_, queued_); }

// A failure to rewrite the queue file is reported in the log panel and not passed on.
void DownloadController::RemoveFromQueueFile(const Software& entry)
{
    try {
        RemoveFromIsoList(DownloadListPath(), entry, program_.keys.dataKey);
    } catch (const IsoListError& e) {
        Report(e.Text());
    }
}

// Returns SlotCount when every slot is busy; callers test for that before using the result.
int DownloadController::LowestFreeSlot() const
{
    for (int s = 0; s < SlotCount; ++s)
        if (!slots_[size_t(s)].active)
            return s;
    return SlotCount;
}

int DownloadController::ActiveCount() const
{
    return int(std::count_if(slots_.begin(), slots_.end(), [](const SlotState& s) { return s.active; }));
}

// Looks at link checks in flight, waiting rows and active slots, and last at the queue file
// itself. So an entry listed only in the file still counts as queued.
bool DownloadController::IsQueued(const Software& entry) const
{
    if (checking_.contains(entry.ID))
        return true;
    for (const Row& r : rows_)
        if (r.entry && r.entry->ID == entry.ID)
            return true;
    for (const SlotState& s : slots_)
        if (s.active && s.entry && s.entry->ID == entry.ID)
            return true;
    return IsInIsoList(entry, DownloadListPath(), program_.keys.dataKey);
}

// True only when no ping, pause timer, link check, live worker or active slot remains.
bool DownloadController::Idle()
{
    if (pings_ > 0 || timers_ > 0 || !checking_.isEmpty())
        return false;
    for (const QPointer<TDownload>& w : workers_)
        if (w)
            return false;
    return std::none_of(slots_.begin(), slots_.end(), [](const SlotState& s) { return s.active; });
}

// Trailing slashes are trimmed, but a lone "/" is kept: "/data/iso//" becomes "/data/iso". The
// pause is floored at 0, so the timer never gets a negative value.
DownloadController::Settings DownloadController::ReadSettings() const
{
    const ProgramSettings settings(program_.appDir);
    Settings s;
    s.isoDir = settings.Read(Setting::IsoDirectory);
    while (s.isoDir.size() > 1 && s.isoDir.endsWith(QLatin1Char('/')))
        s.isoDir.chop(1);
    s.waitNew = std::max(0, settings.Read(Setting::DownloadPause));
    s.systemWget = settings.Read(Setting::SystemWget);
    return s;
}

bool DownloadController::SystemWgetChosen() const
{
    // A missing key means the program's own wget.
    const ProgramSettings settings(program_.appDir);
    return settings.Has(Setting::SystemWget) && settings.Read(Setting::SystemWget);
}

// Maps a catalog file name to its list and finds the entry by ID. An unknown file name or ID gives
// null, which the list loader skips.
SoftwarePtr DownloadController::FindEntry(const QString& id, const QString& catalogFile) const
{
    const SoftwareList* list = nullptr;
    if (catalogFile == QLatin1String("QEB_AVR.xml"))
        list = &catalogs_.CatalogAVR;
    else if (catalogFile == QLatin1String("QEB_UTI.xml"))
        list = &catalogs_.CatalogUTI;
    else if (catalogFile == QLatin1String("QEB_LNX.xml"))
        list = &catalogs_.CatalogLNX;
    else if (catalogFile == WindowsCatalogName)
        list = &catalogs_.CatalogWIN;
    else if (catalogFile == QLatin1String("QEB_EXT.xml"))
        list = &catalogs_.CatalogEXT;
    // The useful software can be queued, so it is restored too.
    else if (catalogFile.startsWith(QLatin1String("QEB_SOF")))
        list = &catalogs_.CatalogSOF;
    if (!list)
        return {};
    for (const SoftwarePtr& e : *list)
        if (e && e->ID == id)
            return e;
    return {};
}

// -1 when no file is bound or the bound file is gone, so it never equals a reported size.
qint64 DownloadController::BoundFileSize(const Software& entry) const
{
    if (!entry.IsBound())
        return -1;
    const QFileInfo f(entry.IsoPath + entry.IsoFileName);
    return f.isFile() ? f.size() : -1;
}

// pings_ counts checks in flight, so Idle stays false until each answers; the answer is dropped if
// the controller is gone by then. A checkOnline hook, when set, replaces the settings' check.
void DownloadController::Online(std::function<void(bool)> then)
{
    ++pings_;
    QPointer<DownloadController> self(this);
    auto done = [self, then](bool online) {
        if (!self)
            return;
        --self->pings_;
        then(online);
    };
    if (hooks_.checkOnline) {
        hooks_.checkOnline(done);
        return;
    }
    // The settings' connectivity check: ping runs as a process the event
    // loop watches, so nothing here waits for it.
    auto* check = new ConnectivityCheck(program_.appDir, this);
    connect(check, &ConnectivityCheck::finished, this, [check, done](bool online) {
        check->deleteLater();
        done(online);
    });
    check->Start(0, false, true);
}

// ---- queueing ------------------------------------------------------------------

void DownloadController::DownloadColumnClick(const SoftwarePtr& entry, bool askConfirm)
{
    if (!entry)
        return;
    // Everything after the ping runs in this callback. An entry with no download link but a home
    // page offers the page instead, and opens it only when it is a web link.
    Online([this, entry, askConfirm](bool online) {
        if (!online) {
            program_.Prompts().message(kTitle, Tr(rsnointernet), Severity::Warning);
            return;
        }
        if (IsQueued(*entry)) {
            program_.Prompts().message(Tr(rsinfotitlebox), Tr(rsdlexist), Severity::Information);
            return;
        }
        if (!entry->LinkDownload.isEmpty()) {
            AddDownload(entry, askConfirm);
        } else if (!entry->LinkHome.isEmpty()) {
            const QString title = Tr(rsmissinglink) + " - " + entry->Name;
            const QString text = Strict(rsmissinglinkmes, "%s", {entry->Name},
                                        "Link missing. Access to page of " + entry->Name + "?") +
                                 "\n\n" + Tr(rsattentionplease) + "\n" + Tr(rsthiscannotbeanerror);
            const QUrl home(entry->LinkHome);
            if (program_.Prompts().confirm(title, text) && IsWebLink(entry->LinkHome))
                program_.Prompts().openUrl(home);
        }
    });
}

// Returns nothing when EnsureWget fails, after its error has been shown. The system wget is looked
// up on PATH; the program's own runs from tools/wget under appDir.
std::optional<TVerificaLink::Job> DownloadController::CheckJob(bool systemWget) const
{
    if (!EnsureWget(program_, systemWget,
                    [this](const QString& text) { program_.Prompts().message(kTitle, text, Severity::Error); }))
        return std::nullopt;
    TVerificaLink::Job job;
    if (systemWget) {
        job.wget = QStandardPaths::findExecutable(S("wget"));
    } else {
        job.wgetWorkDir = program_.appDir + "/tools/wget";
        job.wget = job.wgetWorkDir + "/wget";
    }
    return job;
}

void DownloadController::ProxyAccount(std::function<void(const QString& user, const QString& password)> then)
{
    // "Enable Proxy" with a user stored: the password comes from the
    // settings' keeper (the keyring), which may answer only after the user
    // has unlocked it; the caller goes on then, unless the queue is gone.
    const ProgramSettings settings(program_.appDir);
    if (!settings.Read(Setting::Proxy)) {
        then(QString(), QString());
        return;
    }
    const QString user = settings.Read(Setting::ProxyUser);
    // With no user stored, or no hook to ask for a password, the caller goes on at once with the
    // user and an empty password.
    if (user.isEmpty() || !hooks_.proxyPassword) {
        then(user, QString());
        return;
    }
    // self guards the answer: if the controller is gone when the keyring replies, then is never
    // called.
    const QPointer<DownloadController> self(this);
    hooks_.proxyPassword([self, user, then = std::move(then)](const QString& password) {
        if (self)
            then(user, password);
    });
}

void DownloadController::StartCheck(const SoftwarePtr& entry, bool systemWget,
                                    std::function<void(const SpiderReport&)> then)
{
    std::optional<TVerificaLink::Job> job = CheckJob(systemWget);
    // When wget can't be prepared, nothing is marked as checking, so a later click can try again.
    if (!job)
        return;
    job->link = entry->LinkDownload;
    // Counted from here: a second click while the keyring is asked finds
    // the entry on its way.
    checking_.insert(entry->ID);
    ProxyAccount(
        [this, entry, check = *job, then = std::move(then)](const QString& user, const QString& password) mutable {
            check.proxyUser = user;
            check.proxyPassword = password;
            LaunchCheck(entry, check, std::move(then));
        });
}

// The spider's callback is posted to this object's thread as a queued call. There the ID leaves
// checking_ before then runs; otherwise IsQueued in OnLinkVerifiedAddDownload would find the entry
// still checking and refuse to queue it.
void DownloadController::LaunchCheck(const SoftwarePtr& entry, const TVerificaLink::Job& job,
                                     std::function<void(const SpiderReport&)> then)
{
    emit statusPanel(1, Tr(rscheckinginternetconnetcion));
    emit statusText(QString());
    LogLine("Verify if " + entry->Name + " is on-line");
    QPointer<DownloadController> self(this);
    const QString id = entry->ID;
    auto* check = new TVerificaLink(program_, job, [self, then, id](const SpiderReport& report) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, then, id, report] {
                if (!self)
                    return;
                self->checking_.remove(id);
                emit self->statusPanel(1, QString());
                then(report);
                emit self->linkChecked(id, report.size);
            },
            Qt::QueuedConnection);
    });
    // Pointers to checks already gone are dropped before the new one is kept, so checks_ doesn't
    // keep growing.
    checks_.removeAll(QPointer<TVerificaLink>());
    checks_ << check;
    program_.Jobs().Start(check);
}

void DownloadController::AddDownload(const SoftwarePtr& entry, bool askConfirm)
{
    if (!entry)
        return;
    LogLine("Adding Download " + entry->Name);
    // Two quick clicks would start two checks and queue twice.
    if (checking_.contains(entry->ID)) {
        program_.Prompts().message(Tr(rsinfotitlebox), Tr(rsdlexist), Severity::Information);
        return;
    }
    QString why;
    // Only web links are accepted, and the link must also yield a file name; DownloadFileName says
    // why it can't.
    if (!IsWebLink(entry->LinkDownload)) {
        program_.Prompts().message(kTitle, FormatRes(rsonlyweblinks, "%s", {entry->LinkDownload}), Severity::Warning);
        return;
    }
    if (DownloadFileName(entry->LinkDownload, &why).isEmpty()) {
        program_.Prompts().message(kTitle, why, Severity::Warning);
        return;
    }
    StartCheck(entry, SystemWgetChosen(), [this, entry, askConfirm](const SpiderReport& report) {
        OnLinkVerifiedAddDownload(report, entry, askConfirm);
    });
}

// Checks the link without queueing the entry; a test of an entry already being checked is ignored
// without a message.
void DownloadController::testLinkDown(const SoftwarePtr& entry)
{
    if (!entry)
        return;
    if (checking_.contains(entry->ID))
        return;
    StartCheck(entry, SystemWgetChosen(), [this, entry](const SpiderReport& report) { OnLinkTested(report, entry); });
}

// A negative size, or a known size under 1 MiB, reports the link as bad, and an unknown size of 0
// counts as good. For example, 524288 is bad, 0 is good and 734003200 is good.
void DownloadController::OnLinkTested(const SpiderReport& report, const SoftwarePtr& entry)
{
    emit statusPanel(1, Tr(rswaitamoment));
    const qint64 size = report.size;
    if (size < 0 || (size > 0 && size < SmallestDownload)) {
        if (const auto text = FormatResStrict(rstestlinkko, "%s", {entry->Name})) {
            Report(*text);
            emit statusText(*text);
        }
        emit statusPanel(1, QString());
    } else if (const auto text = FormatResStrict(rstestlinkok, "%s", {entry->Name})) {
        Report(*text);
        emit statusText(*text);
    }
    LogLine(QStringLiteral("Verify is ended: %1 size is %2").arg(entry->Name).arg(size));
}

void DownloadController::OnLinkVerifiedAddDownload(const SpiderReport& report, const SoftwarePtr& entry,
                                                   bool askConfirm)
{
    emit statusPanel(1, "... " + Tr(rswaitamoment) + " ...");
    if (report.unknownSize)
        LogLine(entry->Name + ": The server return unknown size --> " + entry->LinkDownload);
    qint64 size = report.size;
    // Run on every way out: the lime flag is set while queued_ is above zero.
    auto lime = [this] {
        if (queued_ > 0)
            SetButtons([](ButtonState& b) { b.lime = true; });
    };
    // Here a size of exactly 1048576 is refused as well, since the test is <=.
    if (size < 0 || (size > 0 && size <= SmallestDownload)) {
        if (const auto text = FormatResStrict(rsfilenotfound, "%s", {S("Link")}))
            program_.Prompts().message(Tr(rsinfotitlebox), entry->Name + ": " + *text, Severity::Information);
        LogLine("ERROR: " + entry->Name + " not added to download! " + entry->LinkDownload);
        lime();
        return;
    }
    // The file's final address, kept for this run only.
    if (!report.redirect.isEmpty() && IsWebLink(report.redirect)) {
        LogLine("found following link " + report.redirect);
        entry->LinkDownload = report.redirect;
    }
    const qint64 current = BoundFileSize(*entry);
    QString text = Strict(rsaskdl, "%s %s", {entry->Name, size > 0 ? FormatSize(double(size)) : Tr(rsunknownsize)},
                          "Do you want to download " + entry->Name);
    // The reminder about downloads is appended only when rsaskdl can be formatted strictly with
    // two arguments.
    if (FormatResStrict(rsaskdl, "%s %s", {QString(), QString()}))
        text += "\n\n" + Tr(rsrememberdownload);
    // From here an unknown size is kept as 1, so a server that reports no size queues the entry
    // with size 1.
    if (size == 0)
        size = 1;
    const QString title = Tr(rsaskdl2) + " - " + entry->Name;
    const bool msgBox = ProgramSettings(program_.appDir).Read(Setting::AskBeforeDownload);
    const std::optional<QByteArray> queueFile = writebehind::ReadWhole(DownloadListPath());
    // The queue file counts as empty when it can't be read or is under 190 bytes.
    const bool queueFileEmpty = !queueFile || queueFile->size() < EmptyQueueFileBytes;
    bool yes = true;
    // A bound file of exactly the reported size always asks. Otherwise the caller's askConfirm or
    // the stored setting asks. Otherwise, when the queue file is empty, only a notice is shown,
    // and the entry is queued.
    if (current >= 0 && current == size) {
        yes = program_.Prompts().confirm(title, text + "\n\n" + Tr(rsexistingfile));
    } else if (askConfirm || msgBox) {
        yes = program_.Prompts().confirm(title, text);
    } else if (queueFileEmpty) {
        program_.Prompts().message(Tr(rsinfotitlebox), Tr(rsrememberdownload), Severity::Information);
    }
    if (!yes) {
        lime();
        return;
    }
    // Another click may have queued it while the question was open.
    if (IsQueued(*entry)) {
        lime();
        return;
    }
    try {
        AddToIsoList(DownloadListPath(), *entry, size, program_.keys.dataKey);
    } catch (const IsoListError& e) {
        program_.Prompts().message(kTitle, e.Text(), Severity::Error);
        lime();
        return;
    }
    SetButtons([](ButtonState& b) { b.clearEnabled = true; });
    // Whether a slot can start at once is decided from the running flag and the active count
    // before the row is appended.
    const bool freeSlot = running_ && ActiveCount() < numDL_;
    if (queueFileEmpty) {
        Report(QString());
        Report(Tr(rsrememberdownload));
        Report(QString());
    }
    rows_.append({entry, FormatSize(double(size)), size});
    emit rowsChanged();
    Report(QString());
    if (const auto added = FormatResStrict(rsadddllists, "%s", {entry->Name})) {
        Report(*added);
        emit statusText(*added);
        emit statusPanel(1, QString());
    }
    if (!buttons_.startEnabled && !running_)
        ReadyQueueButtons();
    if (msgBox)
        program_.Prompts().message(Tr(rsinfotitlebox), Tr(rsadddllist), Severity::Information);
    // StartNextDownload takes the first row whose temp file is free, which need not be the row
    // just added.
    if (freeSlot) {
        const int slot = LowestFreeSlot();
        if (slot < SlotCount)
            StartNextDownload(slot);
    }
    // queued_ counts entries added since the last reset, including ones a slot has already taken.
    ++queued_;
    Counters();
    LogLine("1 --> " + entry->Name + " added to download list");
    lime();
}

// ---- START, PAUSE, slots ------------------------------------------------------------

void DownloadController::startDLClick()
{
    SetButtons([](ButtonState& b) { b.lime = false; });
    // While running, the same button pauses, and the active downloads go back to the top of the
    // list.
    if (running_) {
        LogLine(S("Click stop download"));
        stopThDownload();
        ReadyQueueButtons();
        return;
    }
    // startPending_ stops a second click during the ping from starting a second run.
    if (startPending_)
        return;
    LogLine(S("Click start download"));
    if (hooks_.resetStatusDisplay)
        hooks_.resetStatusDisplay();
    startPending_ = true;
    Online([this](bool online) {
        startPending_ = false;
        if (!online) {
            program_.Prompts().message(kTitle, Tr(rsnointernet), Severity::Warning);
            return;
        }
        if (!running_)
            StartQueue();
    });
}

void DownloadController::StartQueue()
{
    // At most numDL_ slots are filled, fewer if rows run out or the rest are blocked by a busy
    // temp file. For example, with 5 rows and numDL_ 3, slots 0, 1 and 2 are filled, and only slot
    // 0's worker starts now.
    const int n = std::min<int>(int(rows_.size()), numDL_);
    if (n == 0)
        return;
    SetButtons([](ButtonState& b) {
        b.startEnabled = false;
        b.startCaption = Tr(rspause);
        b.runShapeSolid = false;
        b.runEnabled = false;
    });
    running_ = true;
    emit showPage();
    runSettings_ = ReadSettings();
    turnQueue_.clear();
    turnHolder_ = -1;
    // The slots begin their transfers one after another: each waits until
    // the one before has reported progress or ended.
    for (int i = 0; i < n; ++i) {
        const int slot = LowestFreeSlot();
        if (slot >= SlotCount || !TakeRowInto(slot, runSettings_))
            break;
        slots_[size_t(slot)].waitingTurn = true;
        turnQueue_ << slot;
    }
    AdvanceTurn();
}

// Takes the first row whose temp file is free, resets the slot and gives it a rising order number,
// which is used when pausing. Returns false when every row is blocked.
bool DownloadController::TakeRowInto(int slot, const Settings& s)
{
    runSettings_ = s;
    // Two slots never write one ".temp": a row whose file another slot (or a
    // stopped worker still ending) writes waits for a later turn.
    for (int i = 0; i < rows_.size(); ++i) {
        if (TempBusy(rows_[i].entry))
            continue;
        const Row row = rows_.takeAt(i);
        emit rowsChanged();
        SlotState& st = slots_[size_t(slot)];
        st = SlotState{};
        st.active = true;
        st.entry = row.entry;
        st.sizeText = row.sizeText;
        st.size = row.size;
        st.order = nextOrder_++;
        st.view.name = row.entry->Name;
        st.view.size = row.sizeText;
        LogLine("Prepare for download of " + row.entry->Name + " in " + s.isoDir);
        emit slotChanged(slot);
        return true;
    }
    return false;
}

// Busy when a live worker writes the same temp path, or another active slot's link gives the same
// file name. An entry whose link yields no file name is never busy.
bool DownloadController::TempBusy(const SoftwarePtr& entry) const
{
    const QString name = DownloadFileName(entry->LinkDownload);
    if (name.isEmpty())
        return false;
    const QString temp = TDownload::TempPath(runSettings_.isoDir, name);
    for (const QPointer<TDownload>& w : workers_)
        if (w && TDownload::TempPath(w->Input().destDir, DownloadFileName(w->Input().link)) == temp)
            return true;
    for (const SlotState& st : slots_)
        if (st.active && st.entry && st.entry != entry && DownloadFileName(st.entry->LinkDownload) == name)
            return true;
    return false;
}

// Skips slots that were stopped or already started while they waited; turnHolder_ becomes -1 once
// nothing is waiting.
void DownloadController::AdvanceTurn()
{
    while (!turnQueue_.isEmpty()) {
        const int slot = turnQueue_.takeFirst();
        SlotState& st = slots_[size_t(slot)];
        if (!st.active || !st.waitingTurn)
            continue;
        st.waitingTurn = false;
        turnHolder_ = slot;
        StartWorker(slot);
        return;
    }
    turnHolder_ = -1;
}

// The job carries a copy of the program context with its prompts and password handles reset. The
// wget path is chosen as in CheckJob, but from the settings read for this run.
void DownloadController::StartWorker(int slot)
{
    SlotState& st = slots_[size_t(slot)];
    const Settings& s = runSettings_;
    DownloadJob job;
    job.id = st.entry->ID;
    job.name = st.entry->Name;
    job.catalogFile = st.entry->CatalogFile;
    job.version = st.entry->Version;
    job.nameIso = st.entry->NameISO;
    job.link = st.entry->LinkDownload;
    job.slot = slot;
    job.destDir = s.isoDir;
    job.program = program_;
    job.program.prompts.reset();
    job.program.password.reset();
    if (s.systemWget) {
        job.wget = QStandardPaths::findExecutable(S("wget"));
    } else {
        job.wgetWorkDir = program_.appDir + "/tools/wget";
        job.wget = job.wgetWorkDir + "/wget";
    }
    // The serial tells, when the password comes, whether the slot still
    // waits for this worker.
    const quint64 serial = nextSerial_++;
    st.serial = serial;
    st.progressed = false;
    // The proxy answer may come later. If the slot was stopped or restarted meanwhile, its state
    // no longer matches this serial and nothing is launched.
    ProxyAccount([this, slot, serial, job](const QString& user, const QString& password) mutable {
        const SlotState& now = slots_[size_t(slot)];
        if (!now.active || now.serial != serial)
            return; // stopped meanwhile
        job.proxyUser = user;
        job.proxyPassword = password;
        LaunchWorker(serial, job);
    });
}

void DownloadController::LaunchWorker(quint64 serial, const DownloadJob& job)
{
    DownloadSink sink;
    // The worker's events may still come after this controller is gone.
    const QPointer<DownloadController> self(this);
    sink.progress = [self, serial](const WgetProgress& p, const QString& sizeText) {
        if (self)
            self->OnProgress(serial, p, sizeText);
    };
    sink.report = [self](const QString& text) {
        if (self)
            self->Report(text);
    };
    sink.ended = [self, serial](const DownloadResult& r) {
        if (self)
            self->OnEnded(serial, r);
    };
    auto* worker = new TDownload(job, sink);
    workers_.removeAll(QPointer<TDownload>());
    workers_ << worker;
    // The refill stops as soon as numDL_ slots are active or no rows remain.
    connect(worker, &Job::Ended, this, [this, worker] {
        workers_.removeAll(worker);
        // A row that waited for this worker's ".temp" may go now.
        if (running_)
            for (int s = 0; s < SlotCount && ActiveCount() < numDL_ && !rows_.isEmpty(); ++s)
                if (!slots_[size_t(s)].active)
                    StartNextDownload(s);
    });
    program_.Jobs().Start(worker);
}

void DownloadController::OnProgress(quint64 serial, const WgetProgress& p, const QString& sizeText)
{
    // The slot is found by serial, so progress from a worker whose slot was stopped matches none
    // and is dropped.
    for (int slot = 0; slot < SlotCount; ++slot) {
        SlotState& st = slots_[size_t(slot)];
        if (!st.active || st.serial != serial)
            continue;
        if (!sizeText.isEmpty())
            st.sizeText = sizeText;
        st.view.name = st.entry->Name;
        st.view.size = st.sizeText;
        st.view.speed = p.speed;
        st.view.remaining = p.remaining;
        // A percent that isn't all digits keeps the last one shown: "57" shows 57, while "--"
        // leaves the old value.
        if (IsDigitString(p.percent))
            st.view.percent = std::clamp(p.percent.toInt(), 0, 100);
        st.view.stopEnabled = true;
        emit slotChanged(slot);
        SetButtons([](ButtonState& b) {
            b.startEnabled = true;
            b.clearEnabled = true;
        });
        // The first progress hands the turn on, so the next waiting slot's worker starts only once
        // this one has begun its transfer.
        if (!st.progressed) {
            st.progressed = true;
            if (turnHolder_ == slot)
                AdvanceTurn();
        }
        return;
    }
}

void DownloadController::OnEnded(quint64 serial, const DownloadResult& r)
{
    int slot = -1;
    for (int s = 0; s < SlotCount; ++s)
        if (slots_[size_t(s)].active && slots_[size_t(s)].serial == serial && !slots_[size_t(s)].finishing)
            slot = s;
    if (slot < 0)
        return; // stopped meanwhile: the stopper has done the rest
    SlotState& st = slots_[size_t(slot)];
    // finishing marks a slot that has ended but is still in its pause; a second end ignores it,
    // and a pause or a stop doesn't put it back on the list.
    st.finishing = true;
    const SoftwarePtr entry = st.entry;
    // An end also hands the turn on, since a worker can end without ever reporting progress.
    if (turnHolder_ == slot)
        AdvanceTurn();
    switch (r.outcome) {
    case DownloadOutcome::Done: {
        // Every file moved aside is listed, so the clean-up finds them all.
        if (!r.olderPaths.isEmpty()) {
            // One path per line, appended to the file "older" in CFG.
            QFile older(program_.CfgPath(S("older")));
            if (older.open(QIODevice::Append | QIODevice::Text))
                for (const QString& path : r.olderPaths)
                    older.write((path + "\n").toUtf8());
        }
        // The entry is now bound to the downloaded file, and its ISO version is set to its catalog
        // version.
        entry->IsoPath = r.boundFolder;
        entry->IsoFileName = r.boundName;
        entry->IsoVersion = entry->Version;
        const QString text = Strict(rsdownloadedandadded, "%s %s", {r.boundName, entry->Name},
                                    r.boundName + " added to " + entry->Name);
        LogLine(r.boundName + " added to " + entry->Name);
        Report(text);
        emit statusPanel(1, text);
        OnDownloadFinished(entry);
        break;
    }
    case DownloadOutcome::ArchiveCorrupt:
    case DownloadOutcome::ImageCorrupt: {
        const QString title = Strict(rsfilecorrupted, "%s", {r.fileName}, r.fileName + " corrupted");
        Report(title);
        emit statusPanel(1, title);
        const QString question = Strict(rsfilecorrupted2, "%s", {r.fileName},
                                        r.fileName + " corrupted. Restart the download?");
        // A corrupt file counts as done before the question. Yes restarts the same slot with a new
        // serial, but only if the slot still holds this download after the dialog.
        ++done_;
        Counters();
        emit downloadEnded();
        if (program_.Prompts().confirm(title, question) && st.active && st.serial == serial) {
            st.finishing = false;
            st.progressed = false;
            StartWorker(slot);
            return;
        }
        // No, or a slot that changed meanwhile: the entry leaves the queue file, and the slot goes
        // to its pause.
        RemoveFromQueueFile(*entry);
        Tail(slot);
        return;
    }
    case DownloadOutcome::Refused:
    case DownloadOutcome::UnpackChanged:
        Failed(slot, r.why);
        break;
    case DownloadOutcome::NotDownloaded:
        Failed(slot, Strict(rsfilenotdown, "%s", {r.fileName}, r.fileName + " not downloaded"));
        break;
    case DownloadOutcome::WgetFailed:
    case DownloadOutcome::Stopped:
        LogLine("Download of " + r.fileName + " terminate with error!");
        Failed(slot, Strict(rserrordown, "%s", {r.fileName}, "Download of " + r.fileName + " terminate with error"));
        // wget's own reason (a timeout, a refused connection, a 404).
        if (!r.why.isEmpty())
            Report(r.why);
        break;
    }
    // Every outcome below counts as done, whether or not a file was bound.
    ++done_;
    Counters();
    emit downloadEnded();
    Tail(slot);
}

void DownloadController::Failed(int slot, const QString& text)
{
    RemoveFromQueueFile(*slots_[size_t(slot)].entry);
    Report(text);
    emit statusPanel(1, text);
}

void DownloadController::OnDownloadFinished(const SoftwarePtr& entry)
{
    // The binding is saved to iso_loaded.xml before entryBound is sent, and the entry leaves the
    // queue file last.
    try {
        SaveIsoLoaded(program_.CfgPath(S("iso_loaded.xml")), *entry, program_.keys.dataKey);
    } catch (const IsoListError& e) {
        Report(e.Text());
    }
    emit entryBound(entry);
    RemoveFromQueueFile(*entry);
}

void DownloadController::Tail(int slot)
{
    // The pause before the slot takes the next row.
    const quint64 serial = slots_[size_t(slot)].serial;
    ++timers_;
    // The pause is waitNew tenths of a second; for example, 20 gives 2000 ms. timers_ keeps Idle
    // false until the pause ends.
    QTimer::singleShot(runSettings_.waitNew * 100, this, [this, slot, serial] {
        --timers_;
        SlotState& st = slots_[size_t(slot)];
        if (!st.active || st.serial != serial)
            return; // stopped during the pause
        // With noNext set, or the run paused, the slot is cleared without taking a row;
        // OnDownloadsEnded then checks whether the run is over.
        const bool next = !st.noNext && running_;
        st = SlotState{};
        if (next)
            StartNextDownload(slot);
        OnDownloadsEnded(slot);
    });
}

void DownloadController::StartNextDownload(int slot)
{
    Counters();
    // Nothing happens for a slot out of range or still active, or when numDL_ slots already run.
    // Unlike START, the worker starts at once, without waiting for a turn.
    if (slot < 0 || slot >= SlotCount || slots_[size_t(slot)].active || ActiveCount() >= numDL_)
        return;
    LogLine(S("Start update download function"));
    if (!rows_.isEmpty()) {
        // Settings are read again, so a folder or pause changed during the run applies to the next
        // row.
        const Settings s = ReadSettings();
        LogLine("Add download of " + rows_.first().entry->Name);
        if (TakeRowInto(slot, s)) {
            slots_[size_t(slot)].view.stopEnabled = true;
            emit slotChanged(slot);
            StartWorker(slot);
        }
    } else {
        LogLine(S("No download on wait list"));
        slots_[size_t(slot)].view.stopEnabled = false;
        emit slotChanged(slot);
    }
}

void DownloadController::OnDownloadsEnded(int slot)
{
    SlotState& st = slots_[size_t(slot)];
    if (!st.active) {
        st.view = SlotView{};
        emit slotChanged(slot);
    }
    LogLine(S("Check if there are active downloads"));
    // While any slot is active this only logs. Once none is, the run ends: the stop buttons turn
    // off, START is offered if rows remain, and the turn queue is cleared.
    if (ActiveCount() > 0) {
        QString names;
        for (const SlotState& s : slots_)
            if (s.active)
                names += " " + s.entry->Name;
        LogLine("Download in execution again:" + names);
        return;
    }
    emit statusPanel(0, Tr(rsready));
    emit statusText(QString());
    LogLine(S("All download terminate"));
    for (int s = 0; s < SlotCount; ++s) {
        slots_[size_t(s)].view.stopEnabled = false;
        emit slotChanged(s);
    }
    if (!rows_.isEmpty())
        ReadyQueueButtons();
    else
        EmptyQueueButtons();
    running_ = false;
    turnQueue_.clear();
    turnHolder_ = -1;
}

void DownloadController::StopSlot(int slot)
{
    SlotState& st = slots_[size_t(slot)];
    // Stops only the worker that runs this slot's current entry and is not already stopping.
    for (const QPointer<TDownload>& w : workers_)
        if (w && w->Input().slot == slot && !w->StopRequested() && w->Input().id == st.entry->ID)
            w->Stop();
    turnQueue_.removeAll(slot);
    const bool wasTurn = turnHolder_ == slot;
    // The slot becomes inactive at once, so late progress or end events from its worker find no
    // match.
    st = SlotState{};
    emit slotChanged(slot);
    // If the slot held the turn, the next waiting slot takes it.
    if (wasTurn && running_)
        AdvanceTurn();
}

void DownloadController::stopThDownload()
{
    running_ = false;
    QList<int> active;
    for (int s = 0; s < SlotCount; ++s)
        if (slots_[size_t(s)].active)
            active << s;
    // Latest started first, each to the top: the paused downloads stand at
    // the top in the order they were started.
    std::sort(active.begin(), active.end(),
              [this](int a, int b) { return slots_[size_t(a)].order > slots_[size_t(b)].order; });
    for (int s : active) {
        const SlotState& st = slots_[size_t(s)];
        // A slot already in its pause after the download is not put back on the list.
        if (!st.finishing)
            rows_.prepend({st.entry, st.sizeText, st.size});
        StopSlot(s);
    }
    turnQueue_.clear();
    turnHolder_ = -1;
    emit rowsChanged();
}

void DownloadController::closeSingleThread(int slot)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    LogLine(QStringLiteral("Close download %1").arg(slot));
    SlotState& st = slots_[size_t(slot)];
    if (!st.active)
        return;
    const SoftwarePtr entry = st.entry;
    LogLine("Found active download of " + entry->Name + " to stop");
    if (const auto text = FormatResStrict(rsstopdown, "%s", {entry->Name}))
        Report(*text);
    // A download that hadn't finished goes back to the end of the list, unlike a full pause, which
    // puts it at the top.
    const bool backOnList = !st.finishing;
    const Row row{entry, st.sizeText, st.size};
    StopSlot(slot);
    if (backOnList) {
        rows_.append(row);
        emit rowsChanged();
    }
    if (!running_) {
        if (!rows_.isEmpty())
            ReadyQueueButtons();
        else
            EmptyQueueButtons();
    }
    OnDownloadsEnded(slot);
}

void DownloadController::closeThDownload()
{
    emit showPage();
    running_ = false;
    LogLine(S("Close all downloads"));
    for (int s = 0; s < SlotCount; ++s)
        if (slots_[size_t(s)].active)
            StopSlot(s);
    turnQueue_.clear();
    turnHolder_ = -1;
}

// Changes only the count in memory; nothing is written.
void DownloadController::NumDLShown(int value) { numDL_ = std::clamp(value, 1, SlotCount); }

void DownloadController::NumDLChange(int value)
{
    value = std::clamp(value, 1, SlotCount);
    ProgramSettings settings(program_.appDir);
    const int old = settings.Read(Setting::DownloadSlots);
    settings.Write(Setting::DownloadSlots, value);
    numDL_ = value;
    if (!running_)
        return;
    const int active = ActiveCount();
    // Each change moves by one download at most. A rise while running starts one more slot; a fall
    // stops the highest-numbered active slot. For example, going from 2 to 4 with 2 active leaves
    // 3 running.
    if (value > old && active < value) {
        LogLine(S("Increase active download"));
        const int slot = LowestFreeSlot();
        if (slot < SlotCount)
            StartNextDownload(slot);
    } else if (value < old && active > value) {
        LogLine(S("Decrease active download"));
        for (int s = SlotCount - 1; s >= 0; --s)
            if (slots_[size_t(s)].active) {
                closeSingleThread(s);
                break;
            }
    }
}

void DownloadController::clearDLClick()
{
    emit statusText(QString());
    // Everything stops, and nothing stopped is put back; then the rows and the queue file are
    // dropped and both counters reset.
    closeThDownload();
    rows_.clear();
    emit rowsChanged();
    writebehind::Remove(DownloadListPath());
    done_ = 0;
    queued_ = 0;
    Counters();
    EmptyQueueButtons();
}

// ---- rows ------------------------------------------------------------------------

void DownloadController::ListDownloadDblClick(int row)
{
    // After a confirm, the row leaves both the list and the queue file; queued_ is left to the
    // caller.
    if (row < 0 || row >= rows_.size())
        return;
    const SoftwarePtr entry = rows_[row].entry;
    const QString title = Strict(rsremoveusb, "%s", {entry->Name}, "Remove " + entry->Name);
    const QString text = Strict(rsremovedla, "%s", {entry->Name},
                                "Do you want remove " + entry->Name + " from download list?");
    if (!program_.Prompts().confirm(title, text))
        return;
    LogLine(entry->Name + " removed from download list");
    RemoveFromQueueFile(*entry);
    rows_.removeAt(row);
    emit rowsChanged();
    if (rows_.isEmpty() && !running_)
        EmptyQueueButtons();
}

void DownloadController::PopupDeleteDown(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    // The count is lowered only if the dialog actually removed a row, judged by the list's size
    // before and after.
    const qsizetype before = rows_.size();
    ListDownloadDblClick(row);
    if (rows_.size() < before) {
        queued_ = std::max(0, queued_ - 1);
        Counters();
    }
}

void DownloadController::PopupUp(int row)
{
    // Moves the row to the very top rather than one place up; row 0 is left as it is.
    if (row <= 0 || row >= rows_.size())
        return;
    rows_.prepend(rows_.takeAt(row));
    emit rowsChanged();
}

void DownloadController::PopupDown(int row)
{
    // Moves the row to the very bottom; the last row is left as it is.
    if (row < 0 || row >= rows_.size() - 1)
        return;
    rows_.append(rows_.takeAt(row));
    emit rowsChanged();
}

// ---- list files ------------------------------------------------------------------

bool DownloadController::LoadDownloadList(const QString& path)
{
    QList<IsoListItem> items;
    // A missing file reads as an empty list and clears rows. A file that can't be read shows the
    // error and leaves rows untouched.
    if (writebehind::Exists(path)) {
        try {
            items = ReadIsoList(path, {program_.keys.dataKey});
        } catch (const IsoListError& e) {
            program_.Prompts().message(kTitle, e.Text(), Severity::Error);
            return false;
        }
    }
    rows_.clear();
    // When the list read is the queue file itself, its entries are not written back into it.
    const bool queueFile = QFileInfo(path).absoluteFilePath() == QFileInfo(DownloadListPath()).absoluteFilePath();
    for (const IsoListItem& item : items) {
        const SoftwarePtr entry = FindEntry(item.id, item.catalogFile);
        if (!entry)
            continue;
        // Entries already waiting or running are skipped, so one entry is never listed twice.
        if (std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) { return r.entry->ID == entry->ID; }) ||
            std::any_of(slots_.begin(), slots_.end(),
                        [&](const SlotState& s) { return s.active && s.entry->ID == entry->ID; }))
            continue;
        bool yes = true;
        // An entry whose bound file already has the listed size asks first; No also drops it from
        // the queue file.
        if (BoundFileSize(*entry) == item.size)
            yes = program_.Prompts().confirm(Tr(rsaskdl2) + " - " + entry->Name, Tr(rsexistingfile));
        if (!yes) {
            RemoveFromQueueFile(*entry);
            continue;
        }
        rows_.append({entry, FormatSize(double(item.size)), item.size});
        if (!queueFile) {
            try {
                AddToIsoList(DownloadListPath(), *entry, item.size, program_.keys.dataKey);
            } catch (const IsoListError& e) {
                Report(e.Text());
            }
        }
        ++queued_;
    }
    emit rowsChanged();
    Counters();
    return true;
}

void DownloadController::StartUp()
{
    done_ = 0;
    queued_ = 0;
    // A refresh while downloads run keeps the list: the queue file also
    // holds the running entries, which must not be listed a second time.
    if (ActiveCount() > 0) {
        Counters();
        return;
    }
    LoadDownloadList(DownloadListPath());
    // Reached only with no active slot, so every stop button is turned off and every slot view is
    // redrawn.
    for (SlotState& s : slots_)
        s.view.stopEnabled = false;
    running_ = false;
    if (rows_.isEmpty())
        EmptyQueueButtons();
    else
        SetButtons([](ButtonState& b) {
            b.startEnabled = true;
            b.startCaption = Tr(rsstart);
            b.clearEnabled = true;
            b.runEnabled = true;
            b.runShapeSolid = true;
        });
    for (int s = 0; s < SlotCount; ++s)
        emit slotChanged(s);
}

namespace {
QString ListFolder(const ProgramContext& program) { return ProgramSettings(program.appDir).Read(Setting::ListFolder); }

void RememberListFolder(const ProgramContext& program, const QString& path)
{
    // Keeps everything before the last '/'. A path without one gives -1, and left(-1) returns the
    // whole path.
    QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    ProgramSettings(program.appDir).Write(Setting::ListFolder, folder);
}

// Named after today's date in yyyy-MM-dd form.
QString ProposedListName() { return "download_list_" + QDate::currentDate().toString(S("yyyy-MM-dd")) + ".xml"; }
} // namespace

void DownloadController::MenuDownSaveListClick()
{
    // Only waiting rows are saved; downloads held by slots are not in the saved list.
    if (rows_.isEmpty())
        return;
    FileChoice choice;
    choice.title = Tr(rssavedownload);
    choice.start = ListFolder(program_) + "/" + ProposedListName();
    choice.filters = {Tr(rslistfilter)};
    choice.save = true;
    const std::optional<QString> path = program_.Prompts().chooseFile(choice);
    if (!path || path->isEmpty())
        return;
    RememberListFolder(program_, *path);
    LogLine("Save download list in " + *path);
    QList<DownloadListRow> list;
    for (const Row& r : rows_)
        list.append({r.entry, r.sizeText, r.size});
    try {
        SaveDownloadList(*path, list, program_.keys.dataKey);
    } catch (const IsoListError& e) {
        program_.Prompts().message(kTitle, e.Text(), Severity::Error);
    }
}

void DownloadController::MenuDownLoadListClick()
{
    FileChoice choice;
    choice.title = Tr(rsloadselected);
    choice.start = ListFolder(program_) + "/" + ProposedListName();
    choice.filters = {Tr(rslistfilter)};
    const std::optional<QString> path = program_.Prompts().chooseFile(choice);
    if (!path || path->isEmpty())
        return;
    // A list that cannot be read changes nothing: neither the queue nor its file.
    try {
        ReadIsoList(*path, {program_.keys.dataKey});
    } catch (const IsoListError& e) {
        program_.Prompts().message(kTitle, e.Text(), Severity::Error);
        return;
    }
    rows_.clear();
    emit rowsChanged();
    RememberListFolder(program_, *path);
    // The queue file is deleted here; LoadDownloadList then writes each entry it keeps back into
    // it.
    writebehind::Remove(DownloadListPath());
    LogLine("Load download list from " + *path);
    done_ = 0;
    queued_ = 0;
    LoadDownloadList(*path);
    if (!rows_.isEmpty()) {
        LogLine(S("List download loaded"));
        SetButtons([](ButtonState& b) {
            b.clearEnabled = true;
            b.startEnabled = true;
            b.runShapeSolid = true;
            b.runEnabled = true;
        });
    }
}
