#pragma once
#include "core/ui_prompts.h"

#include <QPointer>
#include <QWidget>

// The prompts of the window: message boxes, input boxes (a password as
// dots), file and folder dialogs, and the desktop for URLs. Callable from any
// thread: the box is shown on the GUI thread while the caller waits.
class WidgetPrompts : public UiPrompts {
public:
    // ownFolders: the local folders openUrl may show (the program folder, ...).
    explicit WidgetPrompts(QWidget* parent = nullptr, QStringList ownFolders = {});
    void setParentWidget(QWidget* parent) { parent_ = parent; }

    void message(const QString& title, const QString& text, Severity) override;
    bool confirm(const QString& title, const QString& text) override;
    std::optional<QString> askText(const QString& title, const QString& label, bool masked) override;
    std::optional<QString> chooseFile(const FileChoice&) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& start) override;
    bool openUrl(const QUrl&) override;
    bool openFolder(const QString& folder) override;
    void requestQuit(int code) override;

private:
    QPointer<QWidget> parent_;
    QStringList ownFolders_;
};
