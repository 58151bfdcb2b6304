#pragma once
#include "dialogs/dialog_look.h"
#include "downloads/link_verifier.h"

#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class UiPrompts;

// "Verify link": the small window that shows which list and which entry
// the check of all download links has reached, and lets the user stop it.
// The check runs on its worker (TWget) from the moment the window shows;
// its report lines and panel texts go to the main window through the hooks.
class TFormVerificaLink : public TVelkoDialog {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString&)> memoLine;
        std::function<void(int panel, const QString&)> panel;
    };
    TFormVerificaLink(const ProgramContext& program, LinkVerifyJob job, UiPrompts& prompts, Hooks hooks,
                      QWidget* parent = nullptr);
    ~TFormVerificaLink() override;

    void BtnExitClick();
    bool LinkCheckRunning() const { return running_; }

protected:
    void FormShow() override;
    void reject() override; // Escape and the close box go through Exit

private:
    void SetLabelType(const QString& text);
    void SetLabelNumber(const QString& text);
    void OnVerifyEnded();

    LinkVerifyJob job_;
    UiPrompts& prompts_;
    Hooks hooks_;
    ProgramContext program_;
    QPointer<TWget> worker_;
    bool running_ = false;
    bool closing_ = false;
    QLabel* labelType_;
    QLabel* labelNumber_;
    QPushButton* btnExit_;
};
