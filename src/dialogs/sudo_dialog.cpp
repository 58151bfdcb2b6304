/*
 * Provides the password prompt behind AskSudoPassword: ask shows a masked QInputDialog and gives
 * nullopt on cancel, and refuse shows a critical message, then ends the process.
 */
#include "dialogs/sudo_dialog.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <cstdlib>

SudoPrompt MakeSudoDialogPrompt(QWidget* parent)
{
    // A QPointer turns null if the parent is deleted, so later boxes open without an owner.
    QPointer<QWidget> owner(parent);
    SudoPrompt p;
    p.ask = [owner](const QString& caption, const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Password, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };
    p.refuse = [owner](const QString& caption, const QString& text) {
        QMessageBox::critical(owner, caption, text, QMessageBox::Ok);
        // Nothing else may run: the program cannot work without the password.
        QApplication::exit(0);
        std::exit(0);
    };
    return p;
}

void InstallSudoDialog(QWidget* parent) { SetSudoPrompt(MakeSudoDialogPrompt(parent)); }
