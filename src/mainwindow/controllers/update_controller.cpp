/*
 * Handles the menu items that use the program's endpoints: the exchange with the update service,
 * importing a package chosen by the user or returned by an exchange, the check for a newer build,
 * the banner, the link check and the about box. An exchange saves its reply. ImportReply unpacks
 * the reply on a worker; the result is then either shown as text or planned, and the plan's
 * installs are applied on a second worker. Together, exchange_ and importing_ allow only one
 * exchange or import at a time. Worker results return through queued calls that are guarded by a
 * QPointer to the controller.
 */
#include "mainwindow/controllers/update_controller.h"
#include "core/file_primitives.h"
#include "core/program_settings.h"
#include "core/write_behind.h"

#include "builder/createTh_execute.h"
#include "core/appversion.h"
#include "core/archive.h"
#include "core/catalog_readers.h"
#include "core/cipher.h"
#include "core/housekeeping.h"
#include "core/keys.h"
#include "core/tools.h"
#include "core/xmlfile.h"
#include "core/logs.h"
#include "core/utils.h"
#include "downloads/download_messages.h"
#include "downloads/update_messages.h"
#include "downloads/verify_messages.h"
#include "mainwindow/controllers/build_messages.h"
#include "mainwindow/controllers/settings_controller.h"
#include "downloads/link_verifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace {
// Names the catalog files in the warning given when writing them failed.
constexpr ResString rsqebfiles{"rsqebfiles", "QEB files"};
const QString kTitle = QStringLiteral("VELKO Tallimor");
} // namespace

// The network manager is a child of the controller, so it is deleted together with the controller.
UpdateController::UpdateController(std::unique_ptr<UpdateWindow> window, QObject* parent)
    : QObject(parent), window_(std::move(window)), network_(new QNetworkAccessManager(this))
{}

// Stops and waits for each worker still alive, so no worker outlives the controller. Entries
// already nulled by their QPointer are skipped.
UpdateController::~UpdateController()
{
    for (const QPointer<Job>& job : std::as_const(workerJobs_))
        if (job)
            window_->Program().Jobs().StopAndWait(job);
}

void UpdateController::Wire()
{
    window_->Wire(MenuId::MenuHelpUpdate, [this] { MenuHelpUpdateClick(); });
    window_->Wire(MenuId::ForceUpdate, [this] { ForceUpdateClick(); });
    window_->Wire(MenuId::MenuHelpImportUpdate, [this] { MenuHelpImportUpdateClick(); });
    window_->Wire(MenuId::MenuDownVerifyLink, [this] { MenuDownVerifyLinkClick(); });
    window_->Wire(MenuId::MenuHelpInfo, [this] { MenuHelpInfoClick(); });
    window_->Wire(MenuId::MenuHelpHowTo, [this] { MenuHelpHowToClick(); });
    window_->Wire(MenuId::MenuHelpFAQ, [this] { MenuHelpFAQClick(); });
    window_->Wire(MenuId::MenuHelpMail, [this] { MenuHelpMailClick(); });
    // The activation's exchange, and the check for a newer build beside it.
    window_->OnExchangeDue(this, [this](const std::function<void()>& done) {
        StartBanner();
        CheckForUpdate();
        if (!StartExchange(true, done) && done)
            done();
    });
}

QString UpdateController::ServiceUrl() const { return window_->Program().endpoints.updateUrl; }

// Puts the shown text of a line on status panel 1 and in the report, through ShowAndLog.
void UpdateController::Tell(const Said& line)
{
    ShowAndLog(
        [this](const QString& shown) {
            window_->SetStatusPanelText(shown, 1);
            window_->AddReportLine(shown);
        },
        line);
}

// workers_ rises before the job is queued and falls in its completion callback, so it counts
// unfinished jobs. Pointers already nulled by QPointer are pruned before a new one is added, which
// keeps workerJobs_ from growing without end. Callers post results back with queued calls instead
// of touching the window from work.
void UpdateController::RunOnWorker(std::function<void()> work)
{
    ++workers_;
    workerJobs_.removeAll(QPointer<Job>());
    workerJobs_ << window_->Program().Jobs().Run<bool>(
        window_->Program(), this,
        [work = std::move(work)](OnceJob<bool>&) {
            work();
            return true;
        },
        [this](bool) { --workers_; });
}

// ---- the menu items ---------------------------------------------------------

void UpdateController::MenuHelpUpdateClick()
{
    LogLine(QStringLiteral("6935 updateVELKO"));
    window_->ShowReportTab();
    window_->ClearReport();
    Tell(::Say(rscheckforupdate));
    // The item goes on when either the service address or the version file address is set. Only
    // when both are missing is the user told there is no service.
    if (ServiceUrl().isEmpty() && window_->Program().endpoints.versionFileUrl.isEmpty()) {
        Tell(::Say(rsnoupdateservice));
        return;
    }
    OnlineThenExchange(true);
}

void UpdateController::ForceUpdateClick()
{
    // The empty marker is written even when no service is configured. The next StartExchange finds
    // it, asks with the forced date, and removes it.
    SaveFileAtomic(window_->Program().CfgPath(QStringLiteral("ForceUpdate.txt")), QByteArray());
    window_->SetStatusPanelText(Tr(rsforceqebupdates), 1);
    if (ServiceUrl().isEmpty()) {
        Tell(::Say(rsnoupdateservice));
        return;
    }
    OnlineThenExchange(false);
}

// Checks connectivity, then starts the exchange (not quiet, so a busy or missing service is
// reported) and the build check. reportOffline decides whether "no internet" goes through Tell or
// only onto panel 1. self guards against the controller being destroyed before the check answers.
void UpdateController::OnlineThenExchange(bool reportOffline)
{
    QPointer<UpdateController> self(this);
    window_->Settings().CheckConnectivity(600, true, true, [self, reportOffline](bool online) {
        if (!self)
            return;
        self->window_->ResetStatusDisplay();
        self->window_->SetStatusPanelText(Tr(rsready), 0);
        if (!online) {
            if (reportOffline)
                self->Tell(::Say(rsnointernet));
            else
                self->window_->SetStatusPanelText(Tr(rsnointernet), 1);
            return;
        }
        self->window_->SetStatusPanelText(Tr(rscheckingupdates), 1);
        self->StartExchange(false);
        self->CheckForUpdate();
    });
}

void UpdateController::MenuHelpImportUpdateClick()
{
    FileChoice choice;
    choice.title = Tr(rsloadupdatefile);
    choice.start = window_->Program().appDir + "/regole*.zip";
    choice.filters = {Tr(rsupdatezipfilter)};
    // The signature is expected at the chosen path plus ".sig". The current catalogs are backed up
    // before the package is planned.
    const std::optional<QString> path = window_->Program().Prompts().chooseFile(choice);
    if (!path)
        return;
    window_->SetStatusPanelText(Tr(rsloadupdate), 1);
    // A package applies only with its signature beside it.
    ImportUpdate(*path, *path + ".sig", true);
}

// ---- the check of all download links ------------------------------------------

namespace {
// The titles of the link check's lists; the count of entries and " ISOs)" follow.
constexpr ResString rscheckantivirus{"rscheckantivirus", "Antivirus ("};
constexpr ResString rscheckutility{"rscheckutility", "Utility ("};
constexpr ResString rschecklinux{"rschecklinux", "Linux ("};
constexpr ResString rscheckuseful{"rscheckuseful", "Useful Softwares ("};
constexpr ResString rscheckextra{"rscheckextra", "Extra ("};

// Builds one link-check list from the ID, name and download link of each non-null entry. always is
// passed through unchanged.
LinkCheckList CheckList(const ResString& title, const SoftwareList& entries, bool always)
{
    LinkCheckList list;
    list.title = Tr(title);
    list.always = always;
    for (const SoftwarePtr& e : entries)
        if (e)
            list.entries << LinkCheckEntry{e->ID, e->Name, e->LinkDownload};
    return list;
}
} // namespace

void UpdateController::MenuDownVerifyLinkClick()
{
    window_->ShowLinkCheckSelectors();
    window_->ShowReportTab();
    window_->ResetStatusDisplay();
    window_->SetStatusPanelText(Tr(rsverifylink), 1);
    window_->ClearReport();
    window_->SetStatusText(QString());
    QPointer<UpdateController> self(this);
    // The connectivity check answers later. The link check runs only when the machine is online
    // and the controller still exists.
    window_->Settings().CheckConnectivity(0, false, true, [self](bool online) {
        if (!self)
            return;
        if (!online) {
            self->window_->Program().Prompts().message(kTitle, Tr(rsnointernet), Severity::Warning);
            return;
        }
        self->RunLinkCheck();
    });
}

// Assembles the job on the GUI thread and hands it to the window. wget is set only when EnsureWget
// succeeds. It is the system copy found on PATH when the SystemWget setting exists and is true;
// otherwise it is the program's own copy, run inside tools/wget. If EnsureWget fails, the job has
// no wget.
void UpdateController::RunLinkCheck()
{
    const ProgramContext& program = window_->Program();
    const CatalogLists& c = window_->Catalogs();
    LinkVerifyJob job;
    job.appDir = program.appDir;
    const ProgramSettings settings(program.appDir);
    const bool systemWget = settings.Has(Setting::SystemWget) && settings.Read(Setting::SystemWget);
    if (EnsureWget(program, systemWget)) {
        if (systemWget) {
            job.wget = QStandardPaths::findExecutable(QStringLiteral("wget"));
        } else {
            job.wgetWorkDir = program.appDir + "/tools/wget";
            job.wget = job.wgetWorkDir + "/wget";
        }
    }
    // The mail address is used when it is set; the contact page is used only when the mail address
    // is empty.
    const QString contact = program.endpoints.mailUrl.isEmpty() ? program.endpoints.contactUrl
                                                                : program.endpoints.mailUrl;
    // Without an address the sentence would ask for a mail to nobody.
    if (!contact.trimmed().isEmpty())
        job.contactLine = FormatRes(rsbrokenlinkscontact, "%s", {contact});
    // The first three lists carry always = true and the last two carry false.
    job.lists = {CheckList(rscheckantivirus, c.CatalogAVR, true), CheckList(rscheckutility, c.CatalogUTI, true),
                 CheckList(rschecklinux, c.CatalogLNX, true), CheckList(rscheckuseful, c.CatalogSOF, false),
                 CheckList(rscheckextra, c.CatalogEXT, false)};
    // workers_ counts the link check as outstanding until ShowLinkCheck returns.
    ++workers_;
    window_->ShowLinkCheck(std::move(job));
    --workers_;
}

// ---- the about box and the maker's pages ----------------------------------------

namespace {
// The date of the catalog set: the first attribute of QEB.xml's top element,
// read like every other catalog date. Empty when it does not read.
QString CatalogSetDate(const ProgramContext& program)
{
    // A decryption failure, an empty or unparsable text, a root with no attribute, and a value
    // that CatalogDateText rejects all give an empty date. Only the data key is tried.
    QByteArray text;
    try {
        text = LoadCipheredXmlTryKeys(program.CfgPath(EndpointCatalogName), {program.keys.dataKey}, nullptr);
    } catch (const std::exception&) {
        return {};
    }
    pugi::xml_document doc;
    if (text.isEmpty() || !ParseXml(text, doc, nullptr) || !doc.document_element())
        return {};
    QString date;
    const pugi::xml_attribute first = doc.document_element().first_attribute();
    return first && CatalogDateText(QString::fromUtf8(first.value()), date) ? date : QString();
}
} // namespace

void UpdateController::MenuHelpInfoClick()
{
    const ProgramContext& program = window_->Program();
    const CatalogDates& d = program.catalogDates;
    // The about box gets six dates: the catalog set's date first, then the per-catalog dates in
    // this order. Any of them may be empty.
    const QStringList dates = {CatalogSetDate(program), d.AVR, d.UTI, d.LNX, d.WIN, d.DER};
    ++workers_;
    window_->ShowAbout(dates);
    --workers_;
}

void UpdateController::OpenGuide(const QString& url)
{
    // An empty address puts the no-address text on panel 1. Otherwise the address is opened after
    // TrackedAddress adds the program version.
    if (url.isEmpty()) {
        window_->SetStatusPanelText(Tr(rsnoaddress), 1);
        return;
    }
    window_->Program().Prompts().openUrl(QUrl(TrackedAddress(url, GetVersionString())));
}

void UpdateController::MenuHelpHowToClick() { OpenGuide(window_->Program().endpoints.howToUrl); }
void UpdateController::MenuHelpFAQClick() { OpenGuide(window_->Program().endpoints.faqUrl); }

void UpdateController::MenuHelpMailClick()
{
    // The contact page already carries the version (the endpoint reader adds
    // it, and only to an address that is there).
    const CatalogEndpoints& e = window_->Program().endpoints;
    // The contact page is preferred over the mail address. A mail address that lacks the mailto:
    // scheme gets it prepended. With neither, panel 1 says there is no address.
    if (!e.contactUrl.isEmpty())
        window_->Program().Prompts().openUrl(QUrl(e.contactUrl));
    else if (!e.mailUrl.isEmpty())
        window_->Program().Prompts().openUrl(
            QUrl(e.mailUrl.startsWith(QLatin1String("mailto:")) ? e.mailUrl : "mailto:" + e.mailUrl));
    else
        window_->SetStatusPanelText(Tr(rsnoaddress), 1);
}

// ---- the exchange -----------------------------------------------------------

bool UpdateController::StartExchange(bool quiet, std::function<void()> done)
{
    // Returns false only when an exchange or import is already running, and then the caller still
    // owns done. True means done will run: queued at once when the service address or request key
    // is missing, or otherwise once the exchange, and any import it leads to, has ended. quiet
    // hides the busy and no-service notes.
    if (exchange_ || importing_) {
        if (!quiet)
            Tell(::Say(rsupdatebusy));
        return false;
    }
    const ProgramContext& program = window_->Program();
    const QString keys = KeysFilePath(program.appDir);
    const QString requestKey = ReadFixedKey(QStringLiteral("UpdateRequestKey"), keys);
    if (ServiceUrl().isEmpty() || requestKey.isEmpty()) {
        if (!quiet)
            Tell(::Say(rsnoupdateservice));
        if (done)
            QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        return true;
    }
    const QString host = GetHostName();
    LogLine("hostname=" + host);
    window_->SetStatusPanelText(" ... " + Tr(rscheckingupdates) + " ... ", 1);
    QString date;
    const QString marker = program.CfgPath(QStringLiteral("ForceUpdate.txt"));
    // The force marker replaces the stored catalog dates with ForcedCatalogDate and is removed at
    // once, so it forces only one exchange. A ConversionError while reading the stored dates falls
    // back to the same forced date.
    if (QFileInfo::exists(marker)) {
        date = ForcedCatalogDate;
        RemoveBeneath(program.appDir, QStringLiteral("CFG/ForceUpdate.txt"), Removing::File);
    } else {
        try {
            date = LastCatalogDate(program.catalogDates);
        } catch (const ConversionError&) {
            date = ForcedCatalogDate;
        }
    }
    const QString request = UpdateRequestText(ReadFixedKey(QStringLiteral("UpdateToken"), keys), host,
                                              GetVersionString(), date);
    // done waits in exchangeDone_ until finish runs in OnExchangeDone. The reply is saved as
    // regole.zip in the program folder.
    exchangeDone_ = std::move(done);
    exchange_ = new TUpdateQEB(network_, ServiceUrl(), UpdateRequestBody(request, requestKey),
                               program.appDir + "/regole.zip", this);
    connect(exchange_, &TUpdateQEB::done, this,
            [this](TUpdateQEB::Outcome outcome, const Said& why) { OnExchangeDone(int(outcome), why); });
    exchange_->Start();
    return true;
}

void UpdateController::OnExchangeDone(int outcome, const Said& why)
{
    // The reply's file name is read before the exchange is scheduled for deletion. Clearing
    // exchange_ lets a new exchange start from here on.
    const QString file = exchange_->FileName();
    exchange_->deleteLater();
    exchange_ = nullptr;
    // finish moves done out and clears the member before emitting and calling it. So a done that
    // starts another exchange cannot be overwritten, nor run twice.
    auto finish = [this] {
        std::function<void()> done = std::move(exchangeDone_);
        exchangeDone_ = {};
        emit exchangeEnded();
        if (done)
            done();
    };
    // Unreachable and Refused end here with the reason. Only Saved goes on to the import.
    switch (TUpdateQEB::Outcome(outcome)) {
    case TUpdateQEB::Outcome::Unreachable:
    case TUpdateQEB::Outcome::Refused:
        Tell(why);
        finish();
        return;
    case TUpdateQEB::Outcome::Saved:
        break;
    }
    window_->SetStatusPanelText(" ... " + Tr(rsdownloadedupdates) + " ... " + Tr(rsloadupdate), 1);
    QPointer<UpdateController> self(this);
    // finish runs once, on the next importEnded. EndImport emits that signal whatever the import's
    // result.
    connect(this, &UpdateController::importEnded, this, finish, Qt::SingleShotConnection);
    ImportReply(file);
}

void UpdateController::ImportReply(const QString& replyPath)
{
    // Both flags are set before the worker starts, so other exchanges and imports are refused
    // until EndImport. The worker's copy of the program context has no prompts or password.
    importing_ = true;
    replyImport_ = true;
    const ProgramContext ctx = [&] {
        ProgramContext c = window_->Program();
        c.prompts.reset();
        c.password.reset();
        return c;
    }();
    QPointer<UpdateController> self(this);
    RunOnWorker([self, ctx, replyPath] {
        // The temporary folder is shared into the queued call, so the unpacked files stay on disk
        // until the GUI side has used the plan.
        auto dir = std::make_shared<QTemporaryDir>(QDir::tempPath() + "/velko-reply-XXXXXX");
        const ExchangeReply reply = UnpackExchangeReply(ctx, replyPath, dir->path());
        UpdatePlan plan;
        QStringList lines;
        const qint64 size = QFileInfo(replyPath).size();
        // There are four cases. An archive with a package is planned. An unsafe member is refused,
        // naming it. An archive without a package is refused with the reader's reason. Anything
        // that is not an archive is read as text lines: CRs are removed and one trailing empty
        // line is dropped, so "a\r\nb\r\n" gives the lines a and b.
        if (reply.archive && !reply.package.isEmpty()) {
            plan = PrepareUpdate(ctx, reply.package, reply.signature);
        } else if (!reply.unsafe.isEmpty()) {
            plan.verdict = UpdateVerdict::UnsafeMember;
            plan.detail = reply.unsafe;
        } else if (reply.archive) {
            plan.verdict = UpdateVerdict::ReplyRefused;
            plan.why = reply.why;
        } else {
            QFile f(replyPath);
            if (f.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(f.readAll()).remove('\r').split('\n');
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
        }
        // The reply is kept only until it is read: a later exchange that
        // fails can never import it again.
        QFile::remove(replyPath);
        // Back on the controller's thread, an archive reply goes to OnPlanned and a text reply
        // goes to ShowTextReply.
        QMetaObject::invokeMethod(
            self.data(),
            [self, plan, dir, lines, size, archive = reply.archive] {
                if (!self)
                    return;
                if (archive)
                    self->OnPlanned(plan);
                else
                    self->ShowTextReply(lines, size);
            },
            Qt::QueuedConnection);
    });
}

// Logs the reply's size and removes ISO.ini. ReadServerTextReply then turns each line into
// actions: a message box, a report block after a blank line, text on panel 1, or the no-update
// status. The import always ends as not applied.
void UpdateController::ShowTextReply(const QStringList& lines, qint64 size)
{
    LogLine("=== FILE UPDATE regole.zip SIZE (" + FormatSize(double(size)) + ")");
    writebehind::Remove(window_->Program().CfgPath(QStringLiteral("ISO.ini")));
    window_->SetStatusPanelText("... " + Tr(rsdownloadedupdates) + " ....", 1);
    for (const QString& line : lines) {
        window_->SetStatusPanelText(Tr(rsloadupdate), 1);
        LogLine("server message: " + line);
        for (const ServerReplyAction& a : ReadServerTextReply({line})) {
            switch (a.kind) {
            case ServerReplyAction::Kind::Message:
                window_->Program().Prompts().message(kTitle, a.text, Severity::Information);
                break;
            case ServerReplyAction::Kind::Report:
                window_->AddReportLine(QString());
                for (const QString& l : a.text.split('\n'))
                    window_->AddReportLine(l);
                break;
            case ServerReplyAction::Kind::StatusBar:
                window_->SetStatusPanelText(a.text, 1);
                break;
            case ServerReplyAction::Kind::NoUpdate:
                window_->SetStatusText(Tr(rsnoupdateav));
                break;
            }
        }
    }
    EndImport(false);
}

// ---- the import -------------------------------------------------------------

void UpdateController::ImportUpdate(const QString& packagePath, const QString& signaturePath, bool backupFirst)
{
    // Refused while an import or exchange is running. The context given to the worker has no
    // prompts or password.
    if (importing_ || exchange_) {
        Tell(::Say(rsupdatebusy));
        return;
    }
    importing_ = true;
    replyImport_ = false;
    ProgramContext ctx = window_->Program();
    ctx.prompts.reset();
    ctx.password.reset();
    QPointer<UpdateController> self(this);
    RunOnWorker([self, ctx, packagePath, signaturePath, backupFirst] {
        // The catalogs as they are go into CFG/QEB_old.bak before a chosen
        // package may replace them.
        if (backupFirst)
            BackupOldFiles(ctx.appDir, ctx.sevenZip.isEmpty() ? SevenZipPath(ctx.appDir) : ctx.sevenZip);
        UpdatePlan plan = PrepareUpdate(ctx, packagePath, signaturePath);
        if (plan.verdict == UpdateVerdict::NotAnArchive && plan.detail.isEmpty())
            plan.detail = packagePath;
        QMetaObject::invokeMethod(
            self.data(),
            [self, plan, packagePath] {
                if (!self)
                    return;
                UpdatePlan p = plan;
                // For NotAnArchive the message names only the file, whatever the detail held; for
                // example, a path ending in /regole.zip is shown as regole.zip.
                if (p.verdict == UpdateVerdict::NotAnArchive)
                    p.detail = QFileInfo(packagePath).fileName();
                self->OnPlanned(p);
            },
            Qt::QueuedConnection);
    });
}

// Shows the notice's messages in a fixed order, then asks its yes/no question. A No returns false
// before any of the notice's panel or report text is applied. Each of the four panels is set only
// when its text is non-empty.
bool UpdateController::ShowNotice(const UpdateNotice& n)
{
    UiPrompts& prompts = window_->Program().Prompts();
    if (!n.showMessage.isEmpty())
        prompts.message(kTitle, n.showMessage, Severity::Information);
    if (!n.info.isEmpty())
        prompts.message(kTitle, n.info, Severity::Information);
    if (!n.error.isEmpty())
        prompts.message(kTitle, n.error, Severity::Error);
    if (!n.warning.isEmpty())
        prompts.message(kTitle, n.warning, Severity::Warning);
    if (!n.confirmation.isEmpty())
        prompts.message(kTitle, n.confirmation, Severity::Information);
    if (!n.confirmationSiNo.isEmpty() && !prompts.confirm(kTitle, n.confirmationSiNo))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!n.panels[i].isEmpty())
            window_->SetStatusPanelText(n.panels[i], i);
    if (!n.reportLine.isEmpty())
        window_->AddReportLine(n.reportLine);
    return true;
}

void UpdateController::OnPlanned(const UpdatePlan& plan)
{
    // Each verdict other than Ready is told to the user and ends the import as not applied. For
    // Ready, the steps run in order until a notice's question is refused. Installs are only
    // collected here and applied afterwards on a worker.
    switch (plan.verdict) {
    case UpdateVerdict::Ready:
        break;
    case UpdateVerdict::NoKey:
        Tell(::Say(rsupdatenokey));
        return EndImport(false);
    case UpdateVerdict::NoSignature:
    case UpdateVerdict::BadSignature:
        Tell(::Say(rsupdatebadsig));
        return EndImport(false);
    case UpdateVerdict::NotAnArchive:
        Tell(::Say(rsupdatenotpackage, "%s", {plan.detail}));
        return EndImport(false);
    case UpdateVerdict::UnsafeMember:
        Tell(::Say(rsupdateunsafe, "%s", {plan.detail}));
        return EndImport(false);
    case UpdateVerdict::NotUnpacked:
        Tell(::Say(rsupdatenotunpacked, "%s", {plan.why}));
        return EndImport(false);
    case UpdateVerdict::ReplyRefused:
        Tell(::Say(rsreplyrefused, "%s", {plan.why}));
        return EndImport(false);
    }
    // The package's own words come first, in its order; a No to a question
    // ends the installation there: nothing after it is installed.
    QList<UpdateStep> installs;
    for (const UpdateStep& s : plan.steps) {
        bool stop = false;
        switch (s.kind) {
        case UpdateStep::Kind::Notice:
            stop = !ShowNotice(s.notice);
            break;
        case UpdateStep::Kind::ReportText:
            window_->ClearReport();
            for (const QString& l : s.lines)
                window_->AddReportLine(l);
            break;
        case UpdateStep::Kind::Install:
            installs << s;
            break;
        case UpdateStep::Kind::Refused:
            // Said at the end: a report text of the package clears the memo.
            refusals_ << ::Say(rsupdatenotinstalled, "%s", {s.what});
            break;
        }
        if (stop)
            break;
    }
    ProgramContext ctx = window_->Program();
    ctx.prompts.reset();
    ctx.password.reset();
    const bool reload = plan.reloadCatalogs;
    // The staging folder is captured by the worker and by the queued call, so the unpacked files
    // last until OnApplied has been called.
    const std::shared_ptr<QTemporaryDir> staging = plan.staging;
    QPointer<UpdateController> self(this);
    RunOnWorker([self, ctx, installs, reload, staging] {
        const UpdateOutcome outcome = ApplyUpdate(ctx, installs);
        QMetaObject::invokeMethod(
            self.data(),
            [self, outcome, reload, staging] {
                if (self)
                    self->OnApplied(outcome, reload);
            },
            Qt::QueuedConnection);
    });
}

// The refusals gathered in OnPlanned are reported first and then cleared, so they never carry into
// the next import. With nothing installed, the import ends as not applied. Otherwise the
// endpoints, language and hint are reloaded, and the catalogs only when the plan asked for it,
// before the import ends as applied.
void UpdateController::OnApplied(const UpdateOutcome& outcome, bool reload)
{
    for (const Said& line : refusals_) {
        LogLine(line.english);
        window_->AddReportLine(line.shown);
    }
    refusals_.clear();
    if (!outcome.payloadError.isEmpty())
        window_->AddReportLine(FormatRes(rspayloadkept, "%s", {outcome.payloadError.shown}));
    for (const QString& failed : outcome.failed)
        LogLine("Update file kept as it was: " + failed);
    // Judged by what was written, not by time stamps.
    if (outcome.catalogFailed)
        window_->Program().Prompts().message(kTitle, FormatRes(buildfront::rserrorfirew, "%s", {Tr(rsqebfiles)}),
                                             Severity::Warning);
    if (outcome.installed.isEmpty()) {
        Tell(::Say(rsupdatenothing));
        return EndImport(false);
    }
    LoadEndpointEntries(window_->Program());
    window_->Settings().UpdateLanguage();
    window_->Settings().LoadHint();
    if (reload)
        window_->RefreshCatalogs();
    window_->SetStatusPanelText(Tr(rsready), 0);
    window_->SetStatusPanelText(Tr(rsupdatecomplete), 1);
    window_->AddReportLine(" ..." + Tr(rsupdatecomplete));
    window_->ShowReportTab();
    EndImport(true);
}

// Clears both flags and emits importEnded. That signal also runs the pending finish of an exchange
// that led to this import.
void UpdateController::EndImport(bool applied)
{
    importing_ = false;
    replyImport_ = false;
    emit importEnded(applied);
}

// ---- the check for a newer build ------------------------------------------------

void UpdateController::CheckForUpdate()
{
    // Nothing happens without a version file address. checks_ counts this chain until it ends. It
    // falls at once when the published build is no newer than this one, and a failed fetch counts
    // as build 0. Otherwise it falls when the changelog fetch answers. For example, with published
    // 120 and own 118, the changelog is shown and the user is asked.
    const CatalogEndpoints& e = window_->Program().endpoints;
    if (e.versionFileUrl.isEmpty())
        return;
    ++checks_;
    QPointer<UpdateController> self(this);
    FetchTextLines(network_, e.versionFileUrl, this, [self](bool ok, const QStringList& version) {
        if (!self)
            return;
        const int published = ok ? PublishedBuild(version) : 0;
        if (published <= self->window_->BuildNumber()) {
            --self->checks_;
            return;
        }
        self->window_->ShowReportTab();
        self->window_->AddReportLine(QString());
        const QString name = version.value(0);
        // A failed changelog fetch still leads to the question; only the notes are skipped.
        FetchTextLines(self->network_, self->window_->Program().endpoints.changelogUrl, self.data(),
                       [self, name](bool ok, const QStringList& notes) {
                           if (!self)
                               return;
                           --self->checks_;
                           if (ok)
                               for (const QString& l : notes)
                                   self->window_->AddReportLine(l);
                           // When the text naming the version cannot be formatted, a plain
                           // question without the name is asked instead.
                           const std::optional<QString> text = FormatResStrict(rsnewupdate2, "%s", {name});
                           const QString question = text ? *text : Tr(rsnewupdateplain);
                           if (!self->window_->Program().Prompts().confirm(Tr(rsnewupdate), question))
                               return;
                           const QUrl page(self->window_->Program().endpoints.downloadPageUrl);
                           // The download page opens only for an http or https address.
                           if (page.scheme() == QLatin1String("http") || page.scheme() == QLatin1String("https"))
                               self->window_->Program().Prompts().openUrl(page);
                       });
    });
}

// ---- the banner -------------------------------------------------------------------

namespace {
// The pictures of a banner page that may be fetched: http(s) on the
// banner's own host and port, below the banner's folder.
QList<QPair<QString, QUrl>> BannerImages(const QString& html, const QUrl& banner)
{
    // Finds only quoted src values of img tags, in single or double quotes; unquoted values are
    // never matched.
    static const QRegularExpression img(QStringLiteral("<img\\b[^>]*\\bsrc\\s*=\\s*[\"']([^\"']+)[\"']"),
                                        QRegularExpression::CaseInsensitiveOption);
    // folder keeps the banner path up to its last slash, so /b/page.html gives /b/. Each src is
    // resolved against the banner and normalised. It is kept only when it has the banner's scheme
    // (which must be http or https), host and port, a path under folder, and no remaining /../.
    // The src is kept as written, beside the resolved URL.
    const QString folder = banner.path().left(banner.path().lastIndexOf('/') + 1);
    QList<QPair<QString, QUrl>> images;
    for (auto m = img.globalMatch(html); m.hasNext();) {
        const QString src = m.next().captured(1);
        const QUrl url = banner.resolved(QUrl(src)).adjusted(QUrl::NormalizePathSegments);
        if ((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
            url.scheme() == banner.scheme() && url.host() == banner.host() && url.port() == banner.port() &&
            url.path().startsWith(folder) && !url.path().contains(QLatin1String("/../")))
            images << qMakePair(src, url);
    }
    return images;
}
} // namespace

void UpdateController::StartBanner()
{
    // Fetches the banner page and shows its lines, then fetches each allowed picture and hands it
    // over once it decodes. checks_ rises for each fetch and falls when that fetch answers,
    // whatever the result. A failed page fetch shows nothing, and a picture that fails to fetch or
    // decode is skipped.
    const QUrl banner(window_->Program().endpoints.bannerUrl);
    if (banner.isEmpty())
        return;
    ++checks_;
    QPointer<UpdateController> self(this);
    FetchBytes(network_, banner, this, [self, banner](bool ok, const QByteArray& page) {
        if (!self)
            return;
        --self->checks_;
        if (!ok)
            return;
        const QString html = QString::fromUtf8(page);
        self->window_->ShowBanner(html.split('\n'));
        for (const auto& [src, url] : BannerImages(html, banner)) {
            ++self->checks_;
            FetchBytes(self->network_, url, self.data(), [self, src = src, url = url](bool ok, const QByteArray& data) {
                if (!self)
                    return;
                --self->checks_;
                QImage image;
                if (!ok || !image.loadFromData(data))
                    return;
                self->window_->AddBannerImage(src, url, image);
            });
        }
    });
}
