#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The only way the program asks or tells the user. The core has no widgets:
// the window installs the dialog version (dialogs/widget_prompts.h), a run
// without a window keeps the logging one, tests install a scripted one.
enum class Severity { Information, Warning, Error };

struct FileChoice {
    QString title;
    QString start;       // folder or file the dialog opens on
    QStringList filters; // "ISO images (*.iso)", ...
    bool save = false;   // a name to write to, not an existing file
};

// The chooser of an image to read (ISO and IMG files), with its title.
FileChoice ImageFileChoice(const QString& title, const QString& start);

class UiPrompts {
public:
    virtual ~UiPrompts() = default;
    virtual void message(const QString& title, const QString& text, Severity) = 0;
    virtual bool confirm(const QString& title, const QString& text) = 0;
    // masked: the answer is a password and is shown as dots.
    virtual std::optional<QString> askText(const QString& title, const QString& label, bool masked) = 0;
    virtual std::optional<QString> chooseFile(const FileChoice&) = 0; // nullopt: cancelled
    virtual std::optional<QString> chooseFolder(const QString& title, const QString& start) = 0;
    virtual bool openUrl(const QUrl&) = 0; // http(s), mailto:, own folders
    // A folder the user chose (the ISO folder, an image's folder) shown in
    // the desktop's file manager; only an existing folder, never a file.
    virtual bool openFolder(const QString& folder) { return openUrl(QUrl::fromLocalFile(folder)); }
    // Ends the program with that exit code once control is back in the event
    // loop; the caller still returns normally.
    virtual void requestQuit(int code) = 0;
};

// Without a window: every message and the quit request go to the day log,
// questions are answered "no" / cancelled.
class LoggingPrompts : public UiPrompts {
public:
    void message(const QString& title, const QString& text, Severity) override;
    bool confirm(const QString& title, const QString& text) override;
    std::optional<QString> askText(const QString& title, const QString& label, bool masked) override;
    std::optional<QString> chooseFile(const FileChoice&) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& start) override;
    bool openUrl(const QUrl&) override;
    void requestQuit(int code) override;
};

// The URLs openUrl may hand to the desktop: http, https, mailto, and local
// files inside one of the program's own folders.
bool OpenableUrl(const QUrl& url, const QStringList& ownFolders);
