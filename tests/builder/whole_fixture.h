#pragma once
// A temporary program folder for the build-step tests: the real 7z, 7z.so
// and payload VELKO_1 of the assembled program folder linked in, CFG/ and
// log/ empty, its context's 7z the linked one, the steps' fixed pauses off.
#include "builder/build_steps.h"
#include "core/records.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class WholeProgramFolder : public TempProgramFolder {
public:
    WholeProgramFolder()
    {
        for (const char* n : {"7z", "7z.so", "VELKO_1"})
            QFile::link(AssembledProgramFolder() + "/" + n, path() + "/" + n);
        QDir(path()).mkpath("tools");
        QDir(path()).mkpath("Temp");
        Context().sevenZip = path() + "/7z";
        buildsteps::SetStepPausesEnabled(false);
    }
    ~WholeProgramFolder() { buildsteps::SetStepPausesEnabled(true); }
    bool HasPayload() const { return QFileInfo(path() + "/VELKO_1").isFile(); }
};

inline SoftwarePtr MakeEntry(const QString& id, const QString& name, const QString& derivata = {},
                             const QList<Rule>& rules = {})
{
    auto e = std::make_shared<Software>();
    e->ID = id;
    e->Name = name;
    e->IsDerived = !derivata.isEmpty();
    e->Derivata = derivata;
    e->Rules = rules;
    e->CatalogFile = "QEB_UTI.xml";
    e->NameISO = name + ".iso";
    e->Version = "1.0";
    return e;
}

inline QStringList Tree(const QString& root)
{
    QStringList out;
    QDir dir(root);
    std::function<void(const QString&)> walk = [&](const QString& rel) {
        const QFileInfoList l =
            QDir(root + "/" + rel)
                .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& fi : l) {
            const QString r = rel.isEmpty() ? fi.fileName() : rel + "/" + fi.fileName();
            if (fi.isDir() && !fi.isSymLink()) {
                out << r + "/";
                walk(r);
            } else {
                out << r;
            }
        }
    };
    walk({});
    return out;
}
