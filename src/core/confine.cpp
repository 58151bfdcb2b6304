/*
 * Keeps paths that come from outside the program below a chosen root. Each check works first on
 * the lexically cleaned path, then on the disk. NoLinkBelow refuses any link under the root.
 * ResolveLinks follows links the way the kernel would, and its result is compared with the root's
 * canonical form. ConfineAbsoluteBelow tries each allowed area in turn and hands the remainder to
 * ConfineBelow, while DriveRelative and HasParentStep prepare drive record paths before that
 * check.
 */
#include "core/confine.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString NoSlash(QString s)
{
    while (s.size() > 1 && s.endsWith('/'))
        s.chop(1);
    return s;
}

QString Join(const QString& a, const QString& b) { return a == "/" ? "/" + b : a + "/" + b; }

// Follows the path component by component the way the kernel would, so a
// link anywhere along it is seen; the part that does not exist yet is
// appended as written. A dangling link gives nothing.
std::optional<QString> ResolveLinks(const QString& cleanPath)
{
    const QStringList comps = cleanPath.split('/', Qt::SkipEmptyParts);
    QString cur = QStringLiteral("/");
    for (int i = 0; i < comps.size(); ++i) {
        const QString next = Join(cur, comps[i]);
        const QFileInfo fi(next);
        if (fi.isSymLink()) {
            const QString canon = fi.canonicalFilePath();
            if (canon.isEmpty())
                return std::nullopt;
            // A link replaces everything walked so far with its canonical target, and the next
            // part is joined to that: /mnt/a/link/x with link pointing at /srv gives /srv/x.
            cur = canon;
            continue;
        }
        if (!fi.exists())
            return Join(cur, comps.mid(i).join('/'));
        cur = next;
    }
    return cur;
}

QString CanonicalFolder(const QString& folder)
{
    const QString canon = QFileInfo(folder).canonicalFilePath();
    // A base that does not exist has no canonical form, so its cleaned name is compared instead.
    return canon.isEmpty() ? QDir::cleanPath(folder) : canon;
}

// No part of path below base is a link (the walk stops at the first part
// that does not exist: nothing further down can be one).
bool NoLinkBelow(const QString& base, const QString& path)
{
    QString cur = base;
    for (const QString& comp : path.mid(base.size()).split('/', Qt::SkipEmptyParts)) {
        cur = Join(cur, comp);
        const QFileInfo step(cur);
        if (step.isSymLink())
            return false;
        if (!step.exists())
            break;
    }
    return true;
}
} // namespace

bool IsInside(const QString& path, const QString& base, PathKind kind)
{
    const QString p = QDir::cleanPath(path);
    const QString b = NoSlash(QDir::cleanPath(base));
    // An empty or root base would contain every path, so nothing counts as inside it.
    if (b.isEmpty() || b == "/")
        return false;
    if (p == b)
        return kind == PathKind::Any;
    // The trailing slash keeps /data/abc from counting as inside /data/ab.
    return p.startsWith(b + "/");
}

std::optional<QString> ConfineBelow(const QString& base, const QString& relative, PathKind kind, LinkRule links)
{
    const QString b = NoSlash(QDir::cleanPath(base));
    QString rel = relative;
    rel.replace('\\', '/');
    // Backslashes are already slashes here, so "\etc" also counts as absolute and is refused.
    if (b.isEmpty() || b == "/" || rel.startsWith('/'))
        return std::nullopt;
    const QString clean = QDir::cleanPath(b + "/" + rel);
    if (!IsInside(clean, b, kind))
        return std::nullopt;
    if (links == LinkRule::NoLinks)
        return NoLinkBelow(b, clean) ? std::optional<QString>(clean) : std::nullopt;
    const auto real = ResolveLinks(clean);
    if (!real || !IsInside(*real, CanonicalFolder(b), kind))
        return std::nullopt;
    return clean;
}

std::optional<QString> ConfineAbsoluteBelow(const QString& path, const QStringList& areas, PathKind kind)
{
    if (!path.startsWith('/'))
        return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    for (const QString& area : areas) {
        const QString a = NoSlash(QDir::cleanPath(area));
        if (a.isEmpty() || a == "/" || !IsInside(clean, a, kind))
            continue;
        if (auto ok = ConfineBelow(a, clean.mid(a.size() + 1), kind))
            return ok;
    }
    return std::nullopt;
}

QString DriveRelative(QString path)
{
    path.replace('\\', '/');
    while (path.contains(QStringLiteral("//")))
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    while (path.startsWith('/'))
        path.remove(0, 1);
    return path;
}

bool HasParentStep(const QString& path)
{
    return QString(path).replace('\\', '/').split('/').contains(QStringLiteral(".."));
}
