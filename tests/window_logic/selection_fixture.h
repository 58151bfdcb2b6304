/*
 * Shared setup for SelectionController tests. A TempProgramFolder carries the selection key and a
 * ScriptedPrompts that records every dialog and answers it from a queue. A CatalogLists is filled
 * by each test, and sparse image files live under isos/. Controller() builds the controller once,
 * with hooks that read the fixture's fields at call time, so a test can change efi, tivanel, drive
 * and the rest between calls. Plain and Listed turn the enciphered list files and the expected
 * rows into plain bytes for comparison.
 */
#pragma once
// A selection over small catalogs whose entries are bound to real files of
// known sizes (sparse) in a temporary program folder.
#include "core/iso_lists.h"
#include "core/xmlfile.h"
#include "mainwindow/controllers/selection.h"
#include "catalog_entries.h"
#include "scripted_prompts.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Bytes per MiB; sizes and expected totals are written as multiples of it, e.g. 600 * MiB is
// 629145600 bytes.
inline constexpr qint64 MiB = 1048576;
// Must equal the dataKey set on the context below, because Plain and the tests' own
// SaveCipheredXml calls encipher and decipher with it.
inline const QString SelectionKey = QStringLiteral("VelkoTallimorKey");

// A file of that many MiB (sparse: nothing is written).
inline QString MakeSparseFile(const QString& path, qint64 mib) { return MakeFile(path, mib * MiB); }

class SelectionFixture : public ::testing::Test {
protected:
    SelectionFixture()
    {
        app.Context().keys.dataKey = SelectionKey;
        app.Context().prompts = prompts;
        // Iso(QString()) is "<app>/isos/"; the folder must exist before any sparse file can be
        // opened in it.
        QDir().mkpath(Iso(QString()));
    }

    QString Cfg(const QString& name) const { return app.path() + "/CFG/" + name; }
    QString Iso(const QString& name) const { return app.path() + "/isos/" + name; }

    // Takes a name relative to isos/ and hides the free MakeFile inside the fixture.
    QString MakeFile(const QString& name, qint64 mib) const { return MakeSparseFile(Iso(name), mib); }

    // A catalog entry, bound to isos/<file> when file is given (made with mib).
    SoftwarePtr Entry(const QString& id, const QString& catalog, const QString& file = {}, qint64 mib = 0,
                      const QString& nameIso = {})
    {
        auto s = std::make_shared<Software>();
        s->ID = id;
        s->Name = "Name " + id;
        s->CatalogFile = catalog;
        // With no pattern given, the entry matches "<id>*.iso".
        s->NameISO = nameIso.isEmpty() ? id + "*.iso" : nameIso;
        s->Version = "1.0";
        // Only an entry given a file is bound. Its IsoVersion "0.9" differs from Version "1.0", so
        // a later binding by dialog shows up as the version becoming 1.0.
        if (!file.isEmpty()) {
            MakeFile(file, mib);
            s->IsoFileName = file;
            s->IsoPath = Iso(QString());
            s->IsoVersion = "0.9";
        }
        return s;
    }

    // Chooses a drive mounted on mount; with a build, it holds VELKO/software.xml.
    void ChooseDrive(const QTemporaryDir& mount, bool withBuild, qint64 freeBytes = 0)
    {
        // A drive counts as holding a build when VELKO/software.xml exists; its one-byte content
        // is never read by these tests.
        if (withBuild) {
            QDir(mount.path()).mkpath("VELKO");
            WriteWholeFile(mount.path() + "/VELKO/software.xml", "x");
        }
        // A new USB_info replaces the old one; the chosenDrive hook reads this field at call time,
        // so the controller sees the new drive without being rebuilt.
        drive = std::make_shared<USB_info>();
        drive->MountPoint = mount.path();
        drive->FreeBytes = freeBytes;
    }

    // The download offers the selection made: "<ID>:ask" or "<ID>:no-ask".
    QStringList downloadOffers;

    SelectionHooks Hooks()
    {
        SelectionHooks h;
        // Each hook captures this and returns the field's current value, not the value at
        // construction.
        h.efiMenu = [this] { return efi; };
        h.persistenceOn = [this] { return persistenceOn; };
        h.tivanelInUse = [this] { return tivanel; };
        h.restorePersistence = [this] { return restorePersistence; };
        h.chosenDrive = [this] { return drive; };
        h.isoDirectory = [this] { return Iso(QString()); };
        h.downloadColumnClick = [this](const SoftwarePtr& e, bool askConfirm) {
            downloadOffers << (e->ID + (askConfirm ? ":ask" : ":no-ask"));
        };
        // Records the asked ID and, when persistenceAnswer is set, leaves that text in
        // CFG/persistence.txt for the controller to read; with nullopt no file is written and the
        // answer counts as cleared.
        h.askPersistence = [this](const Software& s) {
            asked << s.ID;
            if (persistenceAnswer)
                WriteWholeFile(Cfg("persistence.txt"), persistenceAnswer->toUtf8());
        };
        return h;
    }

    SelectionController& Controller()
    {
        // Built on the first call and reused afterwards; tests fill catalogs before that call.
        if (!controller)
            controller = std::make_unique<SelectionController>(app.Context(), catalogs, Hooks());
        return *controller;
    }

    // charger.xml (or another list) deciphered, without declaration, line
    // breaks and indentation.
    QByteArray Plain(const QString& name) const
    {
        QByteArray text = LoadCipheredXml(Cfg(name), SelectionKey);
        // The declaration is cut by its length, then newlines and double spaces are removed. For
        // example, "<ISOs>\n  <software ... />\n</ISOs>" becomes "<ISOs><software ... /></ISOs>",
        // while single spaces inside a tag stay.
        return text.mid(XmlDeclaration.size()).replace("\n", "").replace("  ", "");
    }
    // One charger.xml row as the controller is expected to write it; extra is inserted just before
    // " />", e.g. the Persistence and Overwrite attributes.
    static QByteArray Listed(const SoftwarePtr& s, qint64 size, const QByteArray& extra = {})
    {
        return "<software ID=\"" + s->ID.toUtf8() + "\" QEB_XML=\"" + s->CatalogFile.toUtf8() + "\" size=\"" +
               QByteArray::number(size) + "\"" + extra + " />";
    }

    // The total shown for the selection, base size included.
    qint64 Selected() { return Controller().Totals().SelectedSize(); }
    // Like Selected, but entries marked Installed are left out, and so is the base when the drive
    // already holds a build.
    qint64 ToCopy() { return Controller().Totals().BytesToCopy(); }

    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    CatalogLists catalogs;
    // With efi on, the base both totals start from is NewDriveBytesEfi; with it off, it is
    // NewDriveBytes.
    bool efi = true;
    bool persistenceOn = false;
    bool tivanel = false;
    bool restorePersistence = true;
    UsbInfoPtr drive;
    std::optional<QString> persistenceAnswer;
    QStringList asked;
    std::unique_ptr<SelectionController> controller;
};
