/*
 * LoggingPrompts stands in for the user when there is no window: each call writes one line to the
 * day log and returns the refusing answer (false or nullopt), so callers go on as if the user
 * declined. ImageFileChoice builds the chooser for ISO and IMG images, and OpenableUrl decides
 * which URLs may be handed to the desktop.
 */
#include "core/ui_prompts.h"
#include "core/logs.h"
#include "core/messages.h"

#include <QFileInfo>

FileChoice ImageFileChoice(const QString& title, const QString& start)
{
    return {title, start, {Tr(rsimagediskfilter), Tr(rsdiskimgfilter)}};
}

void LoggingPrompts::message(const QString& title, const QString& text, Severity)
{
    LogLine("Message " + title + ": " + text);
}

bool LoggingPrompts::confirm(const QString& title, const QString& text)
{
    LogLine("Question " + title + ": " + text + " - answered no (no window)");
    return false;
}

std::optional<QString> LoggingPrompts::askText(const QString& title, const QString& label, bool)
{
    // Only the title and label are logged; no answer is ever taken, so a masked password prompt
    // puts no secret in the log.
    LogLine("Input " + title + ": " + label + " - cancelled (no window)");
    return std::nullopt;
}

std::optional<QString> LoggingPrompts::chooseFile(const FileChoice& choice)
{
    LogLine("File choice " + choice.title + " - cancelled (no window)");
    return std::nullopt;
}

std::optional<QString> LoggingPrompts::chooseFolder(const QString& title, const QString&)
{
    LogLine("Folder choice " + title + " - cancelled (no window)");
    return std::nullopt;
}

bool LoggingPrompts::openUrl(const QUrl& url)
{
    LogLine("Not opened (no window): " + url.toDisplayString());
    return false;
}

void LoggingPrompts::requestQuit(int code)
{
    // Without a window there is no event loop of ours to end: whoever runs
    // the core reads the log and its own return values.
    LogLine("Program stop requested, code " + QString::number(code));
}

bool OpenableUrl(const QUrl& url, const QStringList& ownFolders)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // An http or https URL with an empty host is refused.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    if (scheme != QLatin1String("file"))
        return false;
    // canonicalFilePath resolves links and "..", and is empty for a path that does not exist, so a
    // missing file is refused here.
    const QString target = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (target.isEmpty())
        return false;
    for (const QString& folder : ownFolders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // Adding "/" keeps "/a/bc" from passing under "/a/b", while the equality lets the folder
        // itself be opened.
        if (!root.isEmpty() && (target == root || target.startsWith(root + "/")))
            return true;
    }
    return false;
}
