// The disc burner of the report tab, the toolbar's burn image and ISO >
// Burn ISO: the window side. The controller runs the tools; this file hands
// it the clicks and shows what it publishes.
#include "mainwindow/controllers/build_messages.h"
#include "mainwindow/controllers/burner_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

void TFormMain::WireBurner()
{
    // The controller runs the burner tools. This window passes it the clicks and shows what it
    // publishes.
    burner_ = new BurnerController(program_, this);
    burner_->setObjectName(QStringLiteral("BurnerController"));
    Wire(MenuId::searchBurn, [this] { searchBurnerClick(); });
    Wire(MenuId::MediaInfo, [this] { MediaInfoClick(); });
    Wire(MenuId::eraseDisk, [this] { eraseDiskClick(); });
    Wire(MenuId::BurnISO, [this] { BurnISOClick(); });
    connect(reportPage_->searchBurnImage(), &TImage::clicked, this, &TFormMain::searchBurnerClick);
    Tool(ToolImage::Burn)->setToolTip(QStringLiteral("Burn ISO"));
    connect(Tool(ToolImage::Burn), &TImage::clicked, this, &TFormMain::BurnISOClick);
    // Every panel change redraws the menu items, tool, burner and speed lists from the published
    // state.
    connect(burner_, &BurnerController::panelChanged, this, &TFormMain::ShowBurnerPanel);
    connect(burner_, &BurnerController::reportCleared, reportEdit_, &QPlainTextEdit::clear);
    connect(burner_, &BurnerController::reportLine, this, &TFormMain::AddReportLine);
    connect(burner_, &BurnerController::reportText, this, &TFormMain::AddReportText);
    connect(burner_, &BurnerController::statusText, this, &TFormMain::SetStatusText);
    connect(burner_, &BurnerController::panelText, this, &TFormMain::SetStatusPanelText);
    // Closing the window during a burn or erase asks, stops the tool and
    // closes once the job has said how it ended.
    connect(burner_, &BurnerController::jobStarted, this, [this](const QString& operation) {
        // A job already running, such as a build, keeps its name and stop action, and the burner
        // then never owns the job.
        if (!runningJob_.isEmpty())
            return;
        // "erase" chooses the erase job name; any other operation counts as a burn.
        SetRunningJob(Tr(operation == QLatin1String("erase") ? buildfront::rsjoberase : buildfront::rsjobburn),
                      [this] { burner_->Stop(); });
        // Records that the burner set the running job, so its finish clears only its own job.
        burnerOwnsJob_ = true;
    });
    connect(burner_, &BurnerController::jobFinished, this, [this] {
        // Shown for every finished burner job, including one that did not own the running job.
        ShowNewestReportLine();
        if (!burnerOwnsJob_)
            return;
        burnerOwnsJob_ = false;
        SetRunningJob({});
        if (closeAfterJob_) {
            closeAfterJob_ = false;
            // Queued so that close runs after this slot returns, when runningJob_ is already empty
            // and the close is no longer held back.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    });
    ShowBurnerPanel(burner_->Panel());
}

void TFormMain::ShowBurnerPanel(const BurnerPanel& p)
{
    // The device is cached again on each panel update.
    burnerDevice_ = burner_->BurnerDevice();
    // While the burner is busy every action is off; when idle, each action also needs its own
    // flag.
    const bool idle = !p.busy;
    SetItemEnabled(MenuId::searchBurn, idle);
    SetItemEnabled(MenuId::MediaInfo, idle && p.mediaInfo);
    SetItemEnabled(MenuId::eraseDisk, idle && p.erase);
    SetItemEnabled(MenuId::BurnISO, idle && p.burn);
    reportPage_->searchBurnImage()->setEnabled(idle);
    Tool(ToolImage::Burn)->setEnabled(idle && p.burn);
    // The fill follows only whether burning is possible, so a busy burner can look ready while its
    // tool is disabled.
    Tool(ToolImage::Burn)->shape()->setBrushStyle(p.burn ? Qt::SolidPattern : Qt::NoBrush);
    QComboBox* burners = reportPage_->burners();
    // The list is refilled only when the count or the first name changes. Example: ["/dev/sr0"]
    // published again keeps the user's choice, while a second burner turns 1 into 2, refills the
    // list and selects the first entry.
    if (burners->count() != p.burners.size() || (burners->count() > 0 && burners->itemText(0) != p.burners.value(0))) {
        burners->clear();
        burners->addItems(p.burners);
        burners->setCurrentIndex(p.burners.isEmpty() ? -1 : 0);
    }
    burners->setEnabled(!p.burners.isEmpty());
    reportPage_->vendor()->setText(p.vendor);
    reportPage_->model()->setText(p.model);
    QComboBox* speeds = reportPage_->speeds();
    QStringList shown;
    for (int i = 0; i < speeds->count(); ++i)
        shown << speeds->itemText(i);
    if (shown != p.speeds) {
        // A new list starts at its first speed; the same list keeps the user's choice.
        speeds->clear();
        speeds->addItems(p.speeds);
        speeds->setCurrentIndex(p.speeds.isEmpty() ? -1 : 0);
    }
    speeds->setEnabled(idle && p.burn);
}

void TFormMain::searchBurnerClick()
{
    // The search shows the report tab first, where its results appear.
    ImageREPClick();
    burner_->Search();
}

void TFormMain::MediaInfoClick() { burner_->QueryMedia(); }

// The speed is passed as text and is empty when the list has no speeds.
void TFormMain::eraseDiskClick() { burner_->Erase(reportPage_->speeds()->currentText()); }

void TFormMain::BurnISOClick() { burner_->Burn(reportPage_->speeds()->currentText()); }

// Inserts the text at the document end as it is, without starting a new line, so partial tool
// output continues the current line.
void TFormMain::AddReportText(const QString& text)
{
    QTextCursor end(reportEdit_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    reportEdit_->ensureCursorVisible();
}
