/*
 * Implements the window's prompts on top of Qt's standard dialogs. Every method runs its dialog
 * inside RunOnGuiThread with a lambda that captures by reference and fills a local answer, which
 * is read only after that call returns. A cancelled dialog comes back as false or an empty
 * optional. openUrl and openFolder check their target before opening anything and log what they
 * refuse. requestQuit does not stop the program at once but queues the exit on the application's
 * event loop.
 */
#include "dialogs/widget_prompts.h"
#include "core/gui_thread.h"
#include "core/logs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

WidgetPrompts::WidgetPrompts(QWidget* parent, QStringList ownFolders)
    : parent_(parent), ownFolders_(std::move(ownFolders))
{}

namespace {
// Texts of messages carry catalog names and file names: shown as they are,
// never read as markup.
int PlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons)
{
    // parent_ is a QPointer, so once the window is deleted it reads null and the box opens without
    // an owner.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}
} // namespace

void WidgetPrompts::message(const QString& title, const QString& text, Severity severity)
{
    RunOnGuiThread([&] {
        switch (severity) {
        case Severity::Information:
            PlainBox(parent_, QMessageBox::Information, title, text, QMessageBox::Ok);
            break;
        case Severity::Warning:
            PlainBox(parent_, QMessageBox::Warning, title, text, QMessageBox::Ok);
            break;
        case Severity::Error:
            PlainBox(parent_, QMessageBox::Critical, title, text, QMessageBox::Ok);
            break;
        }
    });
}

bool WidgetPrompts::confirm(const QString& title, const QString& text)
{
    bool yes = false;
    RunOnGuiThread([&] {
        // Only the Yes button gives true; any other way of closing the box counts as a no.
        yes = PlainBox(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
              QMessageBox::Yes;
    });
    return yes;
}

std::optional<QString> WidgetPrompts::askText(const QString& title, const QString& label, bool masked)
{
    std::optional<QString> answer;
    RunOnGuiThread([&] {
        bool ok = false;
        const QString text = QInputDialog::getText(parent_, title, label,
                                                   masked ? QLineEdit::Password : QLineEdit::Normal, QString(), &ok);
        // Cancel leaves the optional empty. An accepted empty field gives an empty string, so the
        // two cases stay distinct.
        if (ok)
            answer = text;
    });
    return answer;
}

std::optional<QString> WidgetPrompts::chooseFile(const FileChoice& choice)
{
    std::optional<QString> answer;
    RunOnGuiThread([&] {
        // Qt expects filters separated by ";;". For example, {"ISO (*.iso)", "All (*)"} becomes
        // "ISO (*.iso);;All (*)".
        const QString filter = choice.filters.join(QStringLiteral(";;"));
        const QString path = choice.save ? QFileDialog::getSaveFileName(parent_, choice.title, choice.start, filter)
                                         : QFileDialog::getOpenFileName(parent_, choice.title, choice.start, filter);
        // Both file dialogs return an empty path on cancel, which is mapped to no answer.
        if (!path.isEmpty())
            answer = path;
    });
    return answer;
}

std::optional<QString> WidgetPrompts::chooseFolder(const QString& title, const QString& start)
{
    std::optional<QString> answer;
    RunOnGuiThread([&] {
        const QString path = QFileDialog::getExistingDirectory(parent_, title, start);
        if (!path.isEmpty())
            answer = path;
    });
    return answer;
}

bool WidgetPrompts::openUrl(const QUrl& url)
{
    // The URL is checked against ownFolders_ before any hop to the GUI thread, so a refused URL
    // never reaches the desktop.
    if (!OpenableUrl(url, ownFolders_)) {
        LogLine("Not opened: " + url.toDisplayString());
        return false;
    }
    bool opened = false;
    RunOnGuiThread([&] { opened = QDesktopServices::openUrl(url); });
    return opened;
}

bool WidgetPrompts::openFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir()) {
        LogLine("Not opened, no such folder: " + folder);
        return false;
    }
    // The canonical path resolves links and ".." parts, so the URL names the real folder that was
    // just checked.
    const QUrl url = QUrl::fromLocalFile(info.canonicalFilePath());
    bool opened = false;
    RunOnGuiThread([&] { opened = QDesktopServices::openUrl(url); });
    return opened;
}

void WidgetPrompts::requestQuit(int code)
{
    LogLine("Program stop requested, code " + QString::number(code));
    // Without an application instance nothing is queued. With one, the exit runs on the
    // application's thread only after the caller has returned, whichever thread asked for it.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
