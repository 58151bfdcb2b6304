#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Confinement of the paths that come from outside the program: catalog
// rules, update packages and a drive's own records (software.xml,
// _uninstall, recovery.txt). Whatever they name must stay below the root it
// belongs under. Every reader and writer of such paths goes through
// ConfineBelow; the build's rules add their refusal line on top
// (ConfinePath, builder/rule_context.h).

enum class PathKind {
    Any,           // the root itself allowed (reads, folder creation)
    StrictlyBelow, // deleting, moving, renaming: never the root itself
};

enum class LinkRule {
    // Links are followed; wherever they lead must still be below the root,
    // and a dangling one is refused (writing through it would create its
    // target wherever it points).
    StayInside,
    // No part below the root may be a link at all: moves and deletes then act
    // on the drive's own entries only, never on what a link points at.
    NoLinks,
};

// base: an existing folder, with or without a trailing "/". relative: a path
// below it, "\" read as "/" ("" and "." name the base itself). Refused:
// an empty base or "/", an absolute relative path, any ".." that leaves the
// base, the base itself for StrictlyBelow, and links as the rule says.
// Returns the lexically clean absolute path to work on.
std::optional<QString> ConfineBelow(const QString& base, const QString& relative, PathKind kind,
                                    LinkRule links = LinkRule::StayInside);
// An absolute path that must lie inside one of the given folders (same rules).
std::optional<QString> ConfineAbsoluteBelow(const QString& path, const QStringList& areas, PathKind kind);

// Whether path lies inside base, by name alone.
bool IsInside(const QString& path, const QString& base, PathKind kind);

// Whether a relative path takes a ".." step anywhere. The uninstall records
// refuse such items outright, wherever the step would end up.
bool HasParentStep(const QString& path);

// A path of a drive record as a path relative to the drive root: "\" read as
// "/", runs of "/" made one, a leading "/" dropped (a record names
// "/Extra/x.iso" for the root's Extra folder). What is left is still
// checked by ConfineBelow.
QString DriveRelative(QString path);
