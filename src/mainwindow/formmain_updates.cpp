/*
 * Lets the update logic drive the main window. FormMainUpdateWindow passes status, report, catalog
 * and menu calls to TFormMain, and builds the link-check dialog, the about box and the banner
 * images itself. OnExchangeDue ties the form's updateExchangeDue signal to a callback in the
 * caller's context, so the caller decides what an exchange does. The dialogs go through ShowModal
 * with the form as their parent.
 */
#include "mainwindow/formmain_updates.h"

#include "builder/createTh_execute.h"
#include "dialogs/forminfo.h"
#include "dialogs/formverificalink.h"
#include "downloads/link_verifier.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/shape_image.h"

#include <QImage>
#include <QTextDocument>

ProgramContext& FormMainUpdateWindow::Program() { return form_.Program(); }
const CatalogLists& FormMainUpdateWindow::Catalogs() const { return form_.Catalogs(); }
int FormMainUpdateWindow::BuildNumber() const { return form_.BuildNumber(); }
SettingsController& FormMainUpdateWindow::Settings() { return form_.Settings(); }
void FormMainUpdateWindow::Wire(MenuId item, const std::function<void()>& handler) { form_.Wire(item, handler); }

void FormMainUpdateWindow::OnExchangeDue(QObject* receiver,
                                         std::function<void(const std::function<void()>& done)> start)
{
    // Each call adds another connection, so registering twice runs start twice per signal. The
    // connection ends when either the form or the receiver is destroyed.
    QObject::connect(&form_, &TFormMain::updateExchangeDue, receiver, std::move(start));
}

void FormMainUpdateWindow::SetStatusText(const QString& text) { form_.SetStatusText(text); }
void FormMainUpdateWindow::SetStatusPanelText(const QString& text, int panel) { form_.SetStatusPanelText(text, panel); }
void FormMainUpdateWindow::ResetStatusDisplay() { form_.ResetStatusDisplay(); }
void FormMainUpdateWindow::AddReportLine(const QString& text) { form_.AddReportLine(text); }
void FormMainUpdateWindow::ClearReport() { form_.btnClearReportClick(); }
void FormMainUpdateWindow::ShowReportTab() { form_.ImageREPClick(); }
void FormMainUpdateWindow::RefreshCatalogs() { form_.refreshListClick(); }

void FormMainUpdateWindow::ShowLinkCheckSelectors()
{
    // Only the shapes of page images 0 and 5 are changed; the other page images keep their look.
    form_.PageImage(0)->shape()->setBrushStyle(Qt::NoBrush);
    form_.PageImage(5)->shape()->setBrushColor(QColor(187, 165, 70));
}

void FormMainUpdateWindow::ShowLinkCheck(LinkVerifyJob job)
{
    TFormVerificaLink::Hooks hooks;
    // Through these hooks the dialog writes its progress into the form's report memo and status
    // panels.
    hooks.memoLine = [this](const QString& line) { form_.AddReportLine(line); };
    hooks.panel = [this](int panel, const QString& text) { form_.SetStatusPanelText(text, panel); };
    // The job is moved into the dialog.
    TFormVerificaLink dialog(form_.Program(), std::move(job), form_.Prompts(), std::move(hooks), &form_);
    ShowModal(dialog);
}

void FormMainUpdateWindow::ShowAbout(const QStringList& catalogDates)
{
    const ProgramContext& program = form_.Program();
    InfoBoxData data;
    data.homePageUrl = program.endpoints.homePageUrl;
    // The version shown comes from GetVersionString, not from the form's ProgramVersion.
    data.programVersion = GetVersionString();
    data.dates = catalogDates;
    data.facebookUrl = program.endpoints.facebookUrl;
    data.twitterUrl = program.endpoints.twitterUrl;
    data.linkedinUrl = program.endpoints.linkedinUrl;
    data.mailAddress = program.endpoints.mailUrl;
    TFormInfo box(program.appDir, data, form_.Prompts(), 0, &form_);
    ShowModal(box);
}

void FormMainUpdateWindow::ShowBanner(const QStringList& lines) { form_.OnBannerLoaded(lines); }

void FormMainUpdateWindow::AddBannerImage(const QString& source, const QUrl& url, const QImage& image)
{
    QTextDocument* doc = form_.Banner()->document();
    // The image is registered under both the source string and the full URL, so an image reference
    // that names either one finds it.
    doc->addResource(QTextDocument::ImageResource, QUrl(source), image);
    doc->addResource(QTextDocument::ImageResource, url, image);
    // Marking the whole document dirty makes it lay out again, so the new images are drawn.
    doc->markContentsDirty(0, doc->characterCount());
}
