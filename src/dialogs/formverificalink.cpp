/*
 * The link-check progress window. FormShow starts a TWget worker through the program's job runner
 * and gives it a sink. Each callback in the sink posts its event back to this window as a queued
 * call. List and entry texts go to the two labels, report lines and panel texts go to the hooks,
 * and the end replaces both labels with a closing text. Exit, Escape and reject all go through
 * BtnExitClick, which asks for confirmation while the check runs, stops the worker and accepts 200
 * ms later. The destructor stops and waits for a worker that still exists.
 */
#include "dialogs/formverificalink.h"

#include "core/ui_prompts.h"
#include "downloads/verify_messages.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr ResString kVerifyCaptions[] = {{"rsverifytitle", "Verify link"}};
} // namespace

TFormVerificaLink::TFormVerificaLink(const ProgramContext& program, LinkVerifyJob job, UiPrompts& prompts, Hooks hooks,
                                     QWidget* parent)
    : TVelkoDialog(program.appDir, parent), job_(std::move(job)), prompts_(prompts), hooks_(std::move(hooks)),
      program_(program)
{
    setObjectName(QStringLiteral("FormVerificaLink"));
    setWindowTitle(QStringLiteral("Verify link"));
    SetCaptions(kVerifyCaptions);
    // The hints ask for a title bar without a close button, so leaving goes through Exit.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetStartSize({320, 100});
    labelType_ = new QLabel(this);
    labelType_->setObjectName(QStringLiteral("LabelType"));
    labelNumber_ = new QLabel(this);
    labelNumber_->setObjectName(QStringLiteral("LabelNumber"));
    for (QLabel* l : {labelType_, labelNumber_}) {
        l->setAlignment(Qt::AlignCenter);
        l->setTextFormat(Qt::PlainText);
    }
    btnExit_ = new QPushButton(this);
    btnExit_->setObjectName(QStringLiteral("BtnExit"));
    btnExit_->setMinimumWidth(300);
    connect(btnExit_, &QPushButton::clicked, this, &TFormVerificaLink::BtnExitClick);
    SetFrameMargins(10, 10, 10, 10);
    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(labelType_);
    lay->addSpacing(4);
    lay->addWidget(labelNumber_);
    lay->addStretch(1);
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    foot->addWidget(btnExit_);
    SetFoot(foot);
}

TFormVerificaLink::~TFormVerificaLink()
{
    // worker_ is a QPointer, so it is null once the worker object is gone, and there is then
    // nothing to wait for.
    if (worker_)
        program_.Jobs().StopAndWait(worker_);
}

void TFormVerificaLink::FormShow()
{
    btnExit_->setText(Tr(rsexit));
    // Showing the window again while a worker object exists does not start a second check.
    if (worker_)
        return;
    running_ = true;
    // The QPointer lets each queued call find out whether the window has been destroyed meanwhile.
    QPointer<TFormVerificaLink> self(this);
    // Every event crosses to this window's thread; once the window has
    // closed, none reaches it.
    auto post = [self](std::function<void(TFormVerificaLink&)> f) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, f] {
                // Once Exit has been confirmed, closing_ drops all later events, so labels and
                // hooks stay unchanged during the 200 ms before accept.
                if (self && !self->closing_)
                    f(*self);
            },
            Qt::QueuedConnection);
    };
    LinkVerifySink sink;
    sink.listText = [post](const QString& t) { post([t](TFormVerificaLink& d) { d.SetLabelType(t); }); };
    sink.itemText = [post](const QString& t) { post([t](TFormVerificaLink& d) { d.SetLabelNumber(t); }); };
    sink.memoLine = [post](const QString& t) {
        post([t](TFormVerificaLink& d) {
            if (d.hooks_.memoLine)
                d.hooks_.memoLine(t);
        });
    };
    sink.panel = [post](int panel, const QString& t) {
        post([panel, t](TFormVerificaLink& d) {
            if (d.hooks_.panel)
                d.hooks_.panel(panel, t);
        });
    };
    // The flag passed to finished is ignored: a completed check and a stopped one both end in
    // OnVerifyEnded.
    sink.finished = [post](bool) { post([](TFormVerificaLink& d) { d.OnVerifyEnded(); }); };
    worker_ = new TWget(program_, job_, std::move(sink));
    program_.Jobs().Start(worker_);
}

void TFormVerificaLink::SetLabelType(const QString& text) { labelType_->setText(text); }
void TFormVerificaLink::SetLabelNumber(const QString& text) { labelNumber_->setText(text); }

void TFormVerificaLink::OnVerifyEnded()
{
    labelType_->setText(Tr(rsfinish));
    labelNumber_->setText(Tr(rsverifylink));
    // The longer closing line widens the window now, not at its next layout.
    Body()->layout()->activate();
    FitToContent();
    running_ = false;
}

void TFormVerificaLink::BtnExitClick()
{
    if (closing_)
        return;
    // running_ is false after OnVerifyEnded, so once the check has ended Exit closes without
    // asking.
    if (running_ && !prompts_.confirm(Tr(rsaskvert), Tr(rsaskver)))
        return;
    closing_ = true;
    // The worker is only asked to stop here; the destructor still waits for it if it is alive.
    if (worker_)
        worker_->Stop();
    // The worker ends the wget under way; the window goes a moment later.
    QTimer::singleShot(200, this, [this] { accept(); });
}

void TFormVerificaLink::reject() { BtnExitClick(); }
