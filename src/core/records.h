#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// One install or menu rule of a catalog entry; the value is held in plain text.
struct Rule {
    QString Name;
    QString Value;
    bool operator==(const Rule&) const = default;
};

// Categories are shared between an entry and its clones and never changed in
// place, so a shared immutable list is enough.
using CategoryList = std::shared_ptr<const QStringList>;
CategoryList MakeCategories(const QStringList& list = {});

// One catalog entry (bootable image or useful-software item).
class Software {
public:
    QString ID;
    QString Name;
    bool IsDerived = false;
    QString Derivata;
    QString NameISO;
    QString IsoFileName;
    QString Version;
    QString IsoVersion;
    QString IsoPath; // folder of the bound ISO, ends with "/"
    QString TextHelp;
    QString LinkDownload;
    QString LinkHome;
    bool HasCategory = false;
    CategoryList Categories = MakeCategories();
    QList<Rule> Rules; // owned; value semantics make clones deep
    QString CatalogFile;
    bool HasTipo = false;
    QString Tipo;
    QString DirEstrazione;
    bool CanPersist = false;
    QString PersistenceSize;
    bool PersistenceOverwrite = false;
    QString NomeSoftware;
    QString NomeBCD;
    QString NomeWim;
    QString NomeMenuPE;
    QString Note;
    bool Installed = false;

    bool IsBound() const { return !IsoPath.isEmpty(); }
};

// Catalog lists hold their entries by shared ownership: a reload replaces the
// list while a running job may still refer to entries of the old one.
using SoftwarePtr = std::shared_ptr<Software>;
using SoftwareList = QList<SoftwarePtr>;

// A new entry equal to the source: rules copied deeply, categories shared.
SoftwarePtr CloneSoftware(const Software& source);

// One detected USB partition.
struct USB_info {
    QString Label;
    QString MountPoint;
    QString Device;
    QString Uuid;
    QString PartitionType;
    QString Model;
    qint64 TotalBytes = 0;
    qint64 FreeBytes = 0;
    QString Bus;
    QString SerialPnp;
};
using UsbInfoPtr = std::shared_ptr<USB_info>;
