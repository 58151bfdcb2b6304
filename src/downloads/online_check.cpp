/*
 * Tells whether the internet answers by one ping: PingHostOf takes the host from VELKO.ini or the
 * default, PingOnline runs the ping found on the PATH, and PingReplied looks for a reply line in
 * its output.
 */
#include "downloads/online_check.h"

#include "core/ini.h"
#include "core/process.h"

#include <QRegularExpression>
#include <QStandardPaths>

QString PingHostOf(const QString& appDir)
{
    const QString host =
        IniFile(appDir + "/CFG/VELKO.ini").ReadString(QStringLiteral("Settings"), QStringLiteral("PingHost")).trimmed();
    return host.isEmpty() ? DefaultPingHost : host;
}

bool PingReplied(const QString& output, int limitMs)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (words.size() <= 5 || words.last() != QLatin1String("ms"))
            continue;
        if (limitMs <= 0)
            return true;
        const QString time = words[words.size() - 2].section(QLatin1Char('='), 1);
        bool ok = false;
        const double ms = time.toDouble(&ok);
        if (ok && ms < limitMs)
            return true;
    }
    return false;
}

bool PingOnline(const QString& host, int limitMs, bool retry)
{
    // A host that reads as an option would be one.
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')))
        return false;
    const QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (ping.isEmpty())
        return false;
    // Rounded up to whole seconds: 1500 ms gives (1500+999)/1000 = 2.
    const int deadline = limitMs > 0 ? (limitMs + 999) / 1000 : 10;
    const ToolResult r = RunTool(ping, {host, QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-w"),
                                        QString::number(deadline)});
    if (r.started && PingReplied(QString::fromLocal8Bit(r.output), limitMs))
        return true;
    // The second call passes retry as false, so there are at most two pings.
    return retry && PingOnline(host, limitMs, false);
}
