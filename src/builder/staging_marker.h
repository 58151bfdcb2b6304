#pragma once
// The mark a good build from the staging folder leaves beside it, so that a
// repeat copy onto another drive copies that very tree and nothing else: not
// a tree emptied since, nor one another build left half done.
//
// The marker lives beside the staging folder (<TempFolder>.velko-staging),
// never in it, so no copy of the tree carries it. It holds a token that the
// window keeps from the build's end, and the number and bytes of the tree's
// files. What a repeat copy itself adds to the tree (the user's Extra
// files) and the drive's own uninstall records are left out of the count.
#include "core/messages.h"

#include <QString>
#include <optional>

struct StagingManifest {
    qint64 Files = 0;
    qint64 Bytes = 0;
    bool operator==(const StagingManifest&) const = default;
};

QString StagingMarkerPath(const QString& tempFolder);
StagingManifest MeasureStagingTree(const QString& tempFolder);
// Writes the marker of the tree as it is now; returns its token, empty
// when it could not be written (then no repeat copy is offered).
QString WriteStagingMarker(const QString& tempFolder);
// Whether the marker beside the staging folder is the one with this token
// (a quick look, no listing of the tree).
bool StagingMarkerCurrent(const QString& tempFolder, const QString& token);
// Why the tree is not the one the build with this token left (a text for
// the user), empty when it is.
Said CheckStagingTree(const QString& tempFolder, const QString& token);
