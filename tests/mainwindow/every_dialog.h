#pragma once
// Every dialog of the program, opened over the window through its public
// entry point as the window opens it, with what the user does to close it;
// and a way to look at a modal dialog while it is up.
#include "core/program_context.h"
#include "dialogs/buildvhd.h"
#include "dialogs/formbl.h"
#include "dialogs/formextra.h"
#include "dialogs/formextraitem.h"
#include "dialogs/formhash.h"
#include "dialogs/formlicense.h"
#include "dialogs/formother.h"
#include "dialogs/formsd.h"
#include "dialogs/formverificalink.h"
#include "dialogs/formwin.h"
#include "dialogs/insertText.h"
#include "dialogs/power_off.h"
#include "dialogs/setpersistence.h"
#include "dialogs/vga.h"
#include "mainwindow/formmain.h"
#include "scripted_prompts.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QTimer>
#include <functional>

struct DialogOpener {
    QString name;
    std::function<void()> open;          // returns once the dialog has closed
    std::function<void(QDialog&)> close; // unset: the dialog is rejected
};

struct SilentPowerOff : PowerOffSeam {
    void Request(std::function<void(const PowerOffResult&)>) override {}
};

// dir: the program folder the window runs on.
inline QList<DialogOpener> EveryDialog(TFormMain& form, const QString& dir, ScriptedPrompts& prompts)
{
    const QString key = QStringLiteral("VelkoTallimorKey");
    UiPrompts& ui = prompts;
    QWidget* owner = &form;
    Software windows;
    windows.ID = QStringLiteral("s-win-10-x64-ISO");
    windows.Name = QStringLiteral("Windows 10");
    Software live;
    live.ID = QStringLiteral("s-lnx-live");
    live.Name = QStringLiteral("Live Linux 1.0");
    QList<DialogOpener> all{
        {QStringLiteral("TBuildVHD"), [=, &ui] { TBuildVHD::Run(dir, ui, owner); }, {}},
        {QStringLiteral("TFormBL"), [=] { TFormBL::Run(dir, owner); }, {}},
        {QStringLiteral("TFormExtra"),
         [=, &ui] { TFormExtra::Run(TFormExtra::CreateAdd(dir, key, ui, {QStringLiteral("Debian")}, owner)); },
         {}},
        {QStringLiteral("TFormExtraItem"), [=, &ui] { TFormExtraItem::Run(dir, ui, owner); }, {}},
        {QStringLiteral("TFormHash"),
         [=, &ui] { TFormHash::Run(dir, dir + "/VELKO_1", QString(32, 'a'), QString(40, 'b'), ui, owner); },
         {}},
        {QStringLiteral("TFormInfo"), [&form] { form.Item("MenuHelpInfo")->trigger(); }, {}},
        {QStringLiteral("TFormLicense"), [=] { TFormLicense::Ask(dir, owner); }, {}},
        {QStringLiteral("TFormOther"), [=, &ui] { TFormOther::Run(dir, key, ui, owner); }, {}},
        {QStringLiteral("TFormSD"),
         [&form, owner] { TFormSD::Run(form.Program(), std::make_shared<SilentPowerOff>(), owner); },
         [](QDialog& dialog) { static_cast<TFormSD&>(dialog).BtnClearClick(); }},
        {QStringLiteral("TFormVerificaLink"),
         [=, &form, &ui] {
             LinkVerifyJob job;
             job.appDir = dir;
             ProgramContext program = form.Program();
             program.appDir = dir;
             TFormVerificaLink dialog(program, job, ui, {}, owner);
             ShowModal(dialog);
         },
         [&prompts](QDialog& dialog) {
             // A check still under way asks first whether to stop it; a
             // loaded machine may not have ended it yet.
             auto& links = static_cast<TFormVerificaLink&>(dialog);
             if (links.LinkCheckRunning())
                 prompts.QueueConfirm(true);
             links.BtnExitClick();
         }},
        {QStringLiteral("TFormWIN"), [=, &ui] { TFormWIN::Run(dir, key, ui, windows, owner); }, {}},
    };
    for (const char* mode : {"ISO", "USB", "memoryRAM", "proxy"})
        all << DialogOpener{QStringLiteral("TInsertText ") + QLatin1String(mode),
                            [=, &ui] { TInsertText::Run(dir, QString::fromLatin1(mode), ui, owner); },
                            {}};
    all << DialogOpener{QStringLiteral("TSetPersistence"), [=, &ui] { TSetPersistence::Ask(dir, live, ui, owner); }, {}}
        << DialogOpener{QStringLiteral("TVGA"), [=] { TVGA::Run(dir, owner); }, {}};
    return all;
}

// Opens the dialog and, once it is up and laid out, hands it to look (then
// closes it as the user would). False when no dialog came up.
inline bool WhileModal(const std::function<void()>& open, const std::function<void(QDialog&)>& look,
                       const std::function<void(QDialog&)>& close = {})
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible() || seen)
            return;
        seen = true;
        // What the dialog's job said meanwhile first, then its layout, then
        // the resize that layout asks of the window.
        QApplication::sendPostedEvents();
        if (d->layout())
            d->layout()->activate();
        QApplication::processEvents();
        look(*d);
        if (close)
            close(*d);
        else
            d->reject();
    });
    poll.start(20);
    open();
    poll.stop();
    return seen;
}
