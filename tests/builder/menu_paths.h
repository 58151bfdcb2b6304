#pragma once
// Every path a built tree's boot menus name, looked up in that tree: the
// syslinux/isolinux menus from the root's syslinux.cfg or isolinux.cfg and
// the GRUB2 menus from boot/grub/grub.cfg, following every menu a menu
// opens. A menu that boots a file the build did not lay down, or a label
// with nothing to boot, is a dead line on the user's screen; this finds it
// without booting.
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

struct MenuPathReport {
    QStringList menus; // the menus read, relative to the root
    QStringList named; // "menu: path" for every path looked up
    // "menu: path" for every path not in the tree,
    // "menu: label "name" has no kernel line" for a syslinux label that boots nothing, and
    // "menu offers nothing but its way back" for a sub-menu of ours that leads nowhere
    QStringList missing;
};

namespace menupaths {

// Kernel options that name a file or folder of the boot medium: initrd
// lists, the PCI table of the hardware tool, the image a rescue system
// loops, and the folders live systems look for their root file system in.
inline const QStringList& PathOptions()
{
    static const QStringList keys{"initrd=",          "pciids=",         "isoloop=",
                                  "live-media-path=", "archisobasedir=", "rd.live.dir="};
    return keys;
}

inline QString Strip(QString p)
{
    // GRUB device prefixes: "($root)/x", "(hd0,1)/x", "(memdisk)/x".
    if (p.startsWith('(')) {
        const qsizetype close = p.indexOf(')');
        if (close > 0)
            p = p.mid(close + 1);
    }
    if ((p.startsWith('"') && p.endsWith('"')) || (p.startsWith('\'') && p.endsWith('\'')))
        p = p.mid(1, p.size() - 2);
    return p;
}

// Labels that boot nothing. Syslinux boots a label through one of its
// kernel-like lines; a label without one runs its own name as the command
// (Tab shows it, Enter falls back to the menu). A MENU DISABLE label is a
// heading nobody can choose, and MENU GOTO/EXIT/QUIT move through the menus
// instead of booting. A label lasts until the next LABEL, MENU BEGIN or
// MENU END, or the end of its file.
struct DeadLabels {
    DeadLabels(const QString& menuIn, QStringList& missingIn) : menu(menuIn), missing(missingIn) {}
    const QString& menu;
    QStringList& missing;
    QString label; // the open label's name
    bool open = false, acts = false;

    static bool Boots(const QString& key)
    {
        static const QStringList keys{"KERNEL",  "LINUX",   "BOOT",  "BSS",       "PXE",
                                      "FDIMAGE", "COMBOOT", "COM32", "LOCALBOOT", "CONFIG"};
        return keys.contains(key);
    }
    void Close()
    {
        if (open && !acts)
            missing << menu + ": label \"" + label + "\" has no kernel line";
        open = false;
    }
    // key: the line's first word upper-cased; w: its words.
    void See(const QString& key, const QStringList& w)
    {
        const QString sub = key == "MENU" ? w.value(1).toUpper() : QString();
        if (key == "LABEL" || sub == "BEGIN" || sub == "END") {
            Close();
            open = key == "LABEL";
            acts = false;
            label = w.mid(1).join(' ');
        } else if (Boots(key) || sub == "DISABLE" || sub == "GOTO" || sub == "EXIT" || sub == "QUIT") {
            acts = true;
        }
    }
};

// Sub-menus of ours that lead nowhere: a menu file or a MENU BEGIN … MENU
// END block that has a way back ("<==Back") and offers nothing else to
// choose but Reboot and its disabled headings. The main menu has no way
// back; a menu of another maker's image is not judged.
struct EmptyMenus {
    explicit EmptyMenus(QStringList& missingIn) : missing(missingIn) {}
    struct Scope {
        QString where;
        bool back = false;
        int offers = 0;
    };
    QStringList& missing;
    QList<Scope> scopes;
    QString label;
    bool open = false, disabled = false;

    void CloseLabel()
    {
        if (!open || scopes.isEmpty())
            return;
        open = false;
        if (label == "<==Back")
            scopes.last().back = true;
        else if (!disabled && label != "Reboot")
            ++scopes.last().offers;
    }
    void Push(const QString& where) { scopes << Scope{where}; }
    void Pop()
    {
        CloseLabel();
        if (scopes.isEmpty())
            return;
        const Scope s = scopes.takeLast();
        if (s.back && s.offers == 0)
            missing << s.where + " offers nothing but its way back";
    }
    void See(const QString& menu, const QString& key, const QStringList& w)
    {
        const QString sub = key == "MENU" ? w.value(1).toUpper() : QString();
        if (key == "LABEL") {
            CloseLabel();
            open = true;
            disabled = false;
            label = w.mid(1).join(' ');
        } else if (sub == "BEGIN") {
            CloseLabel();
            // The sub-menu is a choice of the menu it is in; its own are its own.
            if (!scopes.isEmpty())
                ++scopes.last().offers;
            Push(menu + ": sub-menu \"" + w.mid(2).join(' ') + "\"");
        } else if (sub == "END") {
            Pop();
        } else if (sub == "DISABLE") {
            disabled = true;
        }
    }
};

struct Walker {
    QString root;
    MenuPathReport out;
    QSet<QString> seen;
    QStringList syslinuxDirs{"/"}; // where relative syslinux names are looked for

    bool Exists(const QString& path) const
    {
        if (path.startsWith('/'))
            return QFileInfo::exists(root + path);
        for (const QString& d : syslinuxDirs)
            if (QFileInfo::exists(root + d + path))
                return true;
        return false;
    }
    // Returns the path as found below the root ("" when it is not there).
    QString Found(const QString& path) const
    {
        if (path.startsWith('/'))
            return QFileInfo::exists(root + path) ? path : QString();
        for (const QString& d : syslinuxDirs)
            if (QFileInfo::exists(root + d + path))
                return d + path;
        return {};
    }
    void Named(const QString& menu, const QString& raw)
    {
        const QString path = Strip(raw);
        // A path built from a variable at boot time cannot be looked up here.
        if (path.isEmpty() || path.contains('$'))
            return;
        out.named << menu + ": " + path;
        if (!Exists(path))
            out.missing << menu + ": " + path;
    }

    void Syslinux(const QString& menuPath)
    {
        const QString found = Found(menuPath);
        if (found.isEmpty()) {
            out.missing << "(menu): " + menuPath;
            return;
        }
        if (seen.contains("S" + found))
            return;
        seen.insert("S" + found);
        const QString menu = found.mid(1);
        out.menus << menu;
        const QStringList lines = QString::fromUtf8(ReadWholeFile(root + found)).split('\n');
        QString kernel; // the current label's kernel or module
        bool inText = false;
        DeadLabels dead(menu, out.missing);
        EmptyMenus empty(out.missing);
        empty.Push(menu);
        for (QString line : lines) {
            line = line.trimmed();
            const QStringList w = line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
            if (w.isEmpty() || w[0].startsWith('#'))
                continue;
            const QString key = w[0].toUpper();
            if (inText) {
                inText = key != "ENDTEXT";
                continue;
            }
            const QString arg = w.size() > 1 ? w[1] : QString();
            dead.See(key, w);
            empty.See(menu, key, w);
            if (key == "TEXT") {
                inText = true;
            } else if (key == "LABEL") {
                kernel.clear();
            } else if (key == "PATH") {
                for (const QString& d : w.mid(1))
                    syslinuxDirs << (d.startsWith('/') ? d : "/" + d) + (d.endsWith('/') ? "" : "/");
            } else if (QStringList{"KERNEL", "LINUX", "COM32", "BOOT", "BSS", "PXE", "FDIMAGE", "COMBOOT"}.contains(
                           key) &&
                       !arg.isEmpty()) {
                kernel = arg;
                Named(menu, arg);
                Arguments(menu, kernel, w.mid(2));
            } else if (key == "UI" && !arg.isEmpty()) {
                Named(menu, arg);
                Arguments(menu, arg, w.mid(2));
            } else if (key == "DEFAULT" && arg.startsWith('/')) {
                Named(menu, arg);
                Arguments(menu, arg, w.mid(2));
            } else if ((key == "CONFIG" || key == "INCLUDE") && !arg.isEmpty()) {
                Syslinux(arg);
            } else if (key == "MENU" && w.size() > 2 && w[1].toUpper() == "INCLUDE") {
                Syslinux(w[2]);
            } else if (key == "MENU" && w.size() > 2 && w[1].toUpper() == "BACKGROUND" && w[2].contains('.')) {
                Named(menu, w[2]);
            } else if ((key == "FONT" || key == "DISPLAY" || key == "KBDMAP" ||
                        QRegularExpression("^F([1-9]|1[0-2])$").match(key).hasMatch()) &&
                       !arg.isEmpty()) {
                Named(menu, arg);
            } else if (key == "INITRD" && !arg.isEmpty()) {
                for (const QString& p : arg.split(',', Qt::SkipEmptyParts))
                    Named(menu, p);
            } else if (key == "APPEND") {
                Arguments(menu, kernel, w.mid(1));
            }
        }
        dead.Close();
        while (!empty.scopes.isEmpty())
            empty.Pop();
    }

    // Options that name paths, for every kernel.
    bool PathOption(const QString& menu, const QString& a)
    {
        for (const QString& key : PathOptions())
            if (a.startsWith(key, Qt::CaseInsensitive)) {
                for (const QString& p : a.mid(key.size()).split(',', Qt::SkipEmptyParts))
                    Named(menu, p);
                return true;
            }
        return false;
    }

    // The arguments of a label: path options; linux.c32 takes the kernel
    // as its first word; the menu modules take the menu they show.
    void Arguments(const QString& menu, const QString& kernel, const QStringList& args)
    {
        const QString module = QFileInfo(kernel).fileName().toLower();
        bool first = true;
        for (const QString& a : args) {
            if (!PathOption(menu, a) && first && !a.contains('=')) {
                if (module == "linux.c32")
                    Named(menu, a);
                else if (module == "vesamenu.c32" || module == "menu.c32" || module == "config.c32")
                    Syslinux(a);
            }
            if (!a.contains('='))
                first = false;
        }
    }

    void Grub(const QString& menuPath)
    {
        const QString path = Strip(menuPath);
        if (path.contains('$'))
            return;
        if (!QFileInfo::exists(root + path)) {
            out.missing << "(menu): " + path;
            return;
        }
        if (seen.contains("G" + path))
            return;
        seen.insert("G" + path);
        const QString menu = QString(path).remove(0, 1);
        out.menus << menu;
        const QStringList lines = QString::fromUtf8(ReadWholeFile(root + path)).split('\n');
        // A menu of ours has a way back; one with nothing else leads nowhere.
        bool back = false;
        int offers = 0;
        for (const QString& l : lines) {
            static const QRegularExpression title("^\\s*menuentry\\s+\"\\s*([^\"]*)\"");
            if (const QRegularExpressionMatch m = title.match(l); m.hasMatch()) {
                if (m.captured(1).trimmed() == "<== back")
                    back = true;
                else
                    ++offers;
            }
        }
        if (back && offers == 0)
            out.missing << menu + " offers nothing but its way back";
        for (QString line : lines) {
            line = line.trimmed();
            if (line.endsWith('{') || line == "}")
                line = line.left(line.size() - 1).trimmed();
            const QStringList w = line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
            if (w.isEmpty() || w[0].startsWith('#'))
                continue;
            QStringList args;
            for (const QString& a : w.mid(1))
                if (!a.startsWith('-'))
                    args << a;
            const QString cmd = w[0];
            if (QStringList{"linux", "linux16", "linuxefi", "chainloader", "multiboot", "multiboot2"}.contains(cmd) &&
                !args.isEmpty()) {
                Named(menu, args[0]);
                for (const QString& a : args.mid(1))
                    PathOption(menu, a);
            } else if (QStringList{"initrd", "initrd16", "initrdefi", "background_image", "loadfont"}.contains(cmd)) {
                for (const QString& a : args)
                    Named(menu, a);
            } else if ((cmd == "configfile" || cmd == "source") && !args.isEmpty()) {
                Grub(args[0]);
            } else if (cmd == "loopback" && args.size() > 1) {
                Named(menu, args[1]);
            } else if (cmd == "search" && w.contains("--file") && !args.isEmpty()) {
                Named(menu, args.last());
            } else if (cmd.startsWith("set") && w.size() > 1 && w[1].startsWith("theme=")) {
                Named(menu, w[1].mid(6));
            }
        }
    }
};

} // namespace menupaths

// root: the built tree (a drive's mount folder or an unpacked ISO image).
inline MenuPathReport CheckMenuPaths(const QString& rootIn)
{
    menupaths::Walker w;
    w.root = QDir::cleanPath(rootIn);
    for (const char* top : {"/syslinux.cfg", "/isolinux.cfg", "/boot/grub/grub.cfg"}) {
        if (!QFileInfo::exists(w.root + top))
            continue;
        if (QString(top).startsWith("/boot/grub"))
            w.Grub(top);
        else
            w.Syslinux(top);
    }
    if (w.out.menus.isEmpty())
        w.out.missing << "(menu): no syslinux.cfg, isolinux.cfg or boot/grub/grub.cfg in " + w.root;
    return w.out;
}
