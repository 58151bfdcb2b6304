/*
 * A power-off countdown dialog. A QTimer fires once per interval, and each tick lowers
 * secondsLeft_ and refreshes the label. The tick that reaches zero calls ShutdownSystem, and so
 * does OK. ShutdownSystem stops the timer and sets requested_ before doing anything else, so the
 * request goes out at most once and later ticks or clicks do nothing. Clear and the close box end
 * the dialog through reject or finished, which stops the timer without a request. A missing power
 * seam, or a failure reported by the seam, is shown as an error through the program's prompts.
 */
#include "dialogs/formsd.h"

#include "core/logs.h"
#include "core/messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr ResString rsshutdownsys{"rsshutdownsys", "Shutdown the system?"};
constexpr ResString rstimerem{"rstimerem", "Time remaining: %d"};
constexpr ResString rsshutdownfailed{"rsshutdownfailed", "The system could not be powered off: %s"};
constexpr ResString rsshutdowntitle{"rsshutdowntitle", "Shutdown"};
constexpr ResString rsnowaytopoweroff{"rsnowaytopoweroff", "no way to power off"};
// Passed to SetCaptions in the constructor, together with the title and the Clear text.
constexpr ResString kSdCaptions[] = {rsshutdowntitle, {"rssdclear", "Clear"}};
} // namespace

TFormSD::TFormSD(const ProgramContext& program, std::shared_ptr<PowerOffSeam> power, QWidget* parent)
    : TVelkoDialog(program.appDir, parent), program_(program), power_(std::move(power))
{
    setObjectName(QStringLiteral("FormSD"));
    setWindowTitle(QStringLiteral("Shutdown"));
    SetCaptions(kSdCaptions);
    SetStartSize({316, 128});
    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    labelDesc_ = new QLabel(this);
    labelDesc_->setObjectName(QStringLiteral("LabelDesc"));
    labelTime_ = new QLabel(this);
    labelTime_->setObjectName(QStringLiteral("LabelTime"));
    for (QLabel* l : {labelDesc_, labelTime_}) {
        l->setAlignment(Qt::AlignCenter);
        lay->addWidget(l);
    }
    auto* row = new QHBoxLayout;
    btnOk_ = new QPushButton(QStringLiteral("OK"), this);
    btnOk_->setObjectName(QStringLiteral("BtnOk"));
    btnClear_ = new QPushButton(QStringLiteral("Clear"), this);
    btnClear_->setObjectName(QStringLiteral("BtnClear"));
    // Enter must not power the machine off by accident: Clear is the default.
    btnClear_->setDefault(true);
    row->addStretch(1);
    row->addWidget(btnOk_);
    row->addWidget(btnClear_);
    row->addStretch(1);
    SetFoot(row);
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    // The default tick is one second; SetTickInterval can change it before the dialog shows.
    timer1_->setInterval(1000);
    connect(timer1_, &QTimer::timeout, this, &TFormSD::Timer1Timer);
    connect(btnOk_, &QPushButton::clicked, this, &TFormSD::BtnOkClick);
    connect(btnClear_, &QPushButton::clicked, this, &TFormSD::BtnClearClick);
    // The close box cancels like Clear: the countdown ends with the dialog.
    connect(this, &QDialog::finished, timer1_, &QTimer::stop);
    // The label shows the full count, e.g. "Time remaining: 10", before the first tick.
    ShowRemaining();
}

void TFormSD::SetTickInterval(int ms) { timer1_->setInterval(ms); }

void TFormSD::FormShow()
{
    // Each show restarts the count at CountdownSeconds. The timer restarts only if no request has
    // gone out yet, so a dialog shown again after a request stays still.
    secondsLeft_ = CountdownSeconds;
    labelDesc_->setText(Tr(rsshutdownsys));
    btnOk_->setText(QStringLiteral("OK"));
    btnClear_->setText(Tr(rsclear));
    ShowRemaining();
    if (!requested_)
        timer1_->start();
}

void TFormSD::ShowRemaining() { labelTime_->setText(FormatRes(rstimerem, "%d", {secondsLeft_})); }

void TFormSD::Timer1Timer()
{
    // A tick that was already queued when the timer stopped, or after the request, must not count
    // down further or ask a second time.
    if (requested_ || secondsLeft_ <= 0) {
        timer1_->stop();
        return;
    }
    // Starting from 10, the tenth tick brings the count to 0 and sends the request; at 1000 ms
    // that is ten seconds after showing.
    --secondsLeft_;
    ShowRemaining();
    if (secondsLeft_ == 0) {
        timer1_->stop();
        ShutdownSystem();
    }
}

void TFormSD::BtnOkClick() { ShutdownSystem(); }

void TFormSD::BtnClearClick()
{
    timer1_->stop();
    reject();
}

void TFormSD::ShutdownSystem()
{
    // One request, however the countdown ends: a second one would only
    // repeat the first, or power off a machine the user has since kept on.
    timer1_->stop();
    if (requested_)
        return;
    requested_ = true;
    // OK is disabled as a visible sign that the request is out; requested_ already blocks a
    // repeat.
    btnOk_->setEnabled(false);
    LogLine(QStringLiteral("Power-off requested"));
    // Without a power seam there is nothing to ask, so the failure message is shown directly.
    // requested_ stays set, so the countdown cannot retry.
    if (!power_) {
        program_.Prompts().message(Tr(rsshutdowntitle), FormatRes(rsshutdownfailed, "%s", {Tr(rsnowaytopoweroff)}),
                                   Severity::Error);
        return;
    }
    // The callback captures a copy of the context and not this, so it does not depend on the
    // dialog still existing when the seam answers.
    const ProgramContext program = program_;
    power_->Request([program](const PowerOffResult& r) {
        // Success needs no message; only a failure is logged and shown.
        if (r.ok)
            return;
        LogLine("Power-off failed: " + r.message);
        program.Prompts().message(Tr(rsshutdowntitle), FormatRes(rsshutdownfailed, "%s", {r.message}), Severity::Error);
    });
}

void TFormSD::Run(const ProgramContext& program, std::shared_ptr<PowerOffSeam> power, QWidget* owner)
{
    // The dialog lives only until exec returns; the power seam is shared, so it outlives it.
    TFormSD dialog(program, std::move(power), owner);
    // Application-modal: the owner takes no input while it is open.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
}
