#pragma once
// Catalog entries as the window's logic and the window tests make them.
#include "core/records.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

inline SoftwarePtr Entry(const QString& id, const QString& name, const QString& catalog = "QEB_LNX.xml")
{
    auto e = std::make_shared<Software>();
    e->ID = id;
    e->Name = name;
    e->CatalogFile = catalog;
    return e;
}

// A file of that many bytes (sparse: nothing is written).
inline QString MakeFile(const QString& path, qint64 bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    EXPECT_TRUE(f.resize(bytes));
    return path;
}

// An entry of that catalog bound to <id>.iso of that many bytes in folder;
// with bytes < 0 it is bound to nothing.
inline SoftwarePtr BoundEntry(const QString& id, const QString& catalog, const QString& folder, qint64 bytes)
{
    auto e = std::make_shared<Software>();
    e->ID = id;
    e->Name = "Name " + id;
    e->CatalogFile = catalog;
    e->NameISO = id + "*.iso";
    if (bytes >= 0) {
        e->IsoPath = folder + "/";
        e->IsoFileName = id + ".iso";
        MakeFile(e->IsoPath + e->IsoFileName, bytes);
    }
    return e;
}
