#pragma once
#include "core/sudo_mount.h"

class QWidget;

// The masked password box and the refusal message behind AskSudoPassword:
// a QInputDialog in password mode, and a message box that ends the program.
SudoPrompt MakeSudoDialogPrompt(QWidget* parent = nullptr);
// Installs it as the prompt AskSudoPassword() uses.
void InstallSudoDialog(QWidget* parent = nullptr);
