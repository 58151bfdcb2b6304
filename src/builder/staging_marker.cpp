/*
 * Writes and checks a small text file beside the staging folder that records a random token plus
 * the number and total bytes of the tree's files. WriteStagingMarker measures the tree, saves
 * token, file count and byte total as three lines in one atomic write, and returns the token.
 * StagingMarkerCurrent compares only the token. CheckStagingTree also measures the tree again and
 * compares both numbers. Every path goes through Folder, so "stage/" and "stage" name the same
 * marker.
 */
#include "builder/staging_marker.h"

#include "core/file_primitives.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {
constexpr ResString rsstagingnottree{"rsstagingnottree",
                                     "The staging folder %s no longer holds the tree of the last build"};
constexpr ResString rsstagingchanged{
    "rsstagingchanged",
    "The staging folder %s has changed since the last build: %d files of %d bytes instead of %d files of %d bytes"};

// Trailing slashes are dropped, but a lone "/" is kept; "/tmp/stage/" becomes "/tmp/stage", whose
// marker is "/tmp/stage.velko-staging".
QString Folder(const QString& tempFolder)
{
    QString f = QDir::cleanPath(tempFolder);
    while (f.size() > 1 && f.endsWith('/'))
        f.chop(1);
    return f;
}

struct Marker {
    QString token;
    StagingManifest manifest;
};

std::optional<Marker> ReadMarker(const QString& tempFolder)
{
    QFile f(StagingMarkerPath(tempFolder));
    // A file over 4096 bytes is refused without being read; an unopenable or missing file also
    // yields no marker.
    if (f.size() > 4096 || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (lines.size() < 3)
        return std::nullopt;
    bool filesOk = false, bytesOk = false;
    Marker m{lines[0].trimmed(), {lines[1].toLongLong(&filesOk), lines[2].toLongLong(&bytesOk)}};
    if (m.token.isEmpty() || !filesOk || !bytesOk)
        return std::nullopt;
    return m;
}
} // namespace

QString StagingMarkerPath(const QString& tempFolder) { return Folder(tempFolder) + ".velko-staging"; }

StagingManifest MeasureStagingTree(const QString& tempFolder)
{
    const QString root = Folder(tempFolder) + "/";
    StagingManifest m;
    for (const QString& file : ListFilesNoLinks(Folder(tempFolder))) {
        // The path relative to the tree lets the Extra folder and the uninstall record be skipped.
        // For example, a.bin (10 bytes) plus Extra/x (5 bytes) gives Files 1, Bytes 10.
        const QString rel = file.mid(root.size());
        if (rel.startsWith(QLatin1String("Extra/")) || rel == QLatin1String("VELKO/_uninstall"))
            continue;
        ++m.Files;
        m.Bytes += QFileInfo(file).size();
    }
    return m;
}

QString WriteStagingMarker(const QString& tempFolder)
{
    const StagingManifest m = MeasureStagingTree(tempFolder);
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray text = (token + "\n" + QString::number(m.Files) + "\n" + QString::number(m.Bytes) + "\n").toUtf8();
    // An empty token means no marker; both checks below refuse an empty token, so a failed save
    // can never match.
    return SaveFileAtomic(StagingMarkerPath(tempFolder), text) ? token : QString();
}

bool StagingMarkerCurrent(const QString& tempFolder, const QString& token)
{
    const auto m = ReadMarker(tempFolder);
    return m && !token.isEmpty() && m->token == token;
}

Said CheckStagingTree(const QString& tempFolder, const QString& token)
{
    const auto m = ReadMarker(tempFolder);
    // A missing, malformed or foreign marker all give the same message.
    if (!m || token.isEmpty() || m->token != token)
        return Say(rsstagingnottree, "%s", {Folder(tempFolder)});
    const StagingManifest now = MeasureStagingTree(tempFolder);
    // The message lists the counts now first, then the recorded ones.
    if (!(now == m->manifest))
        return Say(rsstagingchanged, "%s %d %d %d %d",
                   {Folder(tempFolder), now.Files, now.Bytes, m->manifest.Files, m->manifest.Bytes});
    return {};
}
