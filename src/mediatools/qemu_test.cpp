/*
 * Builds the QEMU command line for booting an ISO or a USB drive, and the checks around it.
 * QemuTestArguments refuses bad settings before adding any argument, then adds boot, memory, drive
 * and display options, with the drive and virtual disk indexes set through DriveArgument.
 * DiskImageFormat asks qemu-img for an image's format. QemuWindowDisplay and ChooseWindowDisplay
 * pick a window backend from the program's -display help. DesktopDisplayEnvironment collects the
 * variables a window needs, and UsbTestRefusal keeps system disks and disks mounted elsewhere out
 * of a USB test.
 */
#include "mediatools/qemu_test.h"

#include "core/process.h"
#include "core/sudo_mount.h"
#include "core/usb_detect.h"
#include "core/utils.h"
#include "core/qemu_messages.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Example: ("/a,b.img", "raw", 0, true) gives
// "file=/a,,b.img,format=raw,media=disk,index=0,snapshot=on".
QString DriveArgument(const QString& file, const QString& format, int index, bool snapshot)
{
    QString value = QStringLiteral("file=") + QemuOptionValue(file) + QStringLiteral(",format=") + format +
                    QStringLiteral(",media=disk,index=") + QString::number(index);
    if (snapshot)
        value += QStringLiteral(",snapshot=on");
    return value;
}
} // namespace

QString QemuOptionValue(const QString& value)
{
    QString out = value;
    // QEMU separates suboptions with commas and reads ",," as one literal comma, so "a,b" becomes
    // "a,,b".
    return out.replace(QLatin1Char(','), QStringLiteral(",,"));
}

QemuArguments QemuTestArguments(const QemuSettings& q, const QemuTestRun& run)
{
    QemuArguments out;
    // The program is chosen before any refusal, so even a failed result names it.
    out.program = q.x64 ? QStringLiteral("qemu-system-x86_64") : QStringLiteral("qemu-system-i386");
    if (const Said why = QemuSettingsRefusal(q); !why.isEmpty()) {
        out.error = why;
        return out;
    }
    const bool usb = run.kind == QemuTestKind::Usb;
    // A USB test needs the disk, an ISO test needs the ISO; the other field is not checked.
    if (usb ? run.disk.isEmpty() : run.iso.isEmpty()) {
        out.error = Say(usb ? qemumsg::rsqemunodrive : qemumsg::rsqemunoiso);
        return out;
    }
    if (q.enableVHD && !VirtualDiskFormats.contains(run.vhdFormat)) {
        const Said format = run.vhdFormat.isEmpty() ? Say(qemumsg::rsqemuvhdunknown) : Said(run.vhdFormat);
        // Both the shown and the English text are built, and an empty format name is shown as the
        // rsqemuvhdunknown text.
        out.error = {FormatRes(qemumsg::rsqemuvhdformat, "%s %s", {q.virtualHD, format.shown}),
                     FormatEnglish(qemumsg::rsqemuvhdformat, {q.virtualHD, format.english})};
        return out;
    }
    QStringList& a = out.args;
    if (q.f12Menu)
        a << QStringLiteral("-boot") << QStringLiteral("menu=on");
    if (q.kvm) {
        // KVM asked for but not the reported accelerator: the run goes on without -enable-kvm and
        // carries a note instead.
        if (run.accel == QLatin1String("kvm"))
            a << QStringLiteral("-enable-kvm");
        else
            out.note = Say(qemumsg::rsqemunokvm);
    }
    if (!usb)
        a << QStringLiteral("-cdrom") << run.iso << QStringLiteral("-boot") << QStringLiteral("d");
    a << QStringLiteral("-vga") << q.vga << QStringLiteral("-m") << QString::number(q.memoryRAM)
      << QStringLiteral("-rtc") << QStringLiteral("base=localtime") << QStringLiteral("-M") << QStringLiteral("pc");
    if (usb)
        a << QStringLiteral("-usb");
    // The virtual disk takes index 0 when vhdFirst is set, else 1; the USB drive takes the other
    // one, so with vhdFirst the drive is index 1.
    const QString vhd = q.enableVHD ? DriveArgument(q.virtualHD, run.vhdFormat, q.vhdFirst ? 0 : 1, false) : QString();
    if (usb) {
        // The drive is the first disk unless the virtual disk takes that place.
        const int index = q.enableVHD && q.vhdFirst ? 1 : 0;
        a << QStringLiteral("-drive") << DriveArgument(run.disk, QStringLiteral("raw"), index, run.snapshot);
    }
    // The USB drive is added before the virtual disk on the command line, whatever their indexes.
    if (!vhd.isEmpty())
        a << QStringLiteral("-drive") << vhd;
    // Always a window display: without one QEMU opens a VNC server instead,
    // and the user sees nothing.
    if (!QemuTestDisplayFixed(run.machineArgs)) {
        if (run.display.isEmpty()) {
            // The arguments are cleared so a failed result never carries a partial command line.
            out.args.clear();
            out.error = Say(qemumsg::rsqemunodisplay);
            return out;
        }
        a << QStringLiteral("-display") << run.display;
    }
    // The machine arguments come last, after everything built above.
    a += run.machineArgs;
    return out;
}

QString DiskImageFormat(const QString& image, Said* error)
{
    auto fail = [error](const Said& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (!QFileInfo(image).isFile())
        return fail(Say(qemumsg::rsqemuvhdmissing, "%s", {image}));
    const QString qemuImg = QStandardPaths::findExecutable(QStringLiteral("qemu-img"));
    if (qemuImg.isEmpty())
        return fail(Say(qemumsg::rsqemuimgmissing));
    const ToolResult r = RunTool(qemuImg, {QStringLiteral("info"), QStringLiteral("--output=json"), image}, false);
    // Output that is not a JSON object gives an empty object and so an empty format, which fails
    // like a tool error.
    const QJsonObject info = QJsonDocument::fromJson(r.output).object();
    const QString format = info.value(QStringLiteral("format")).toString();
    if (!r.started || r.exitCode != 0 || format.isEmpty())
        return fail(Say(qemumsg::rsqemuimgunread, "%s", {image}));
    return format;
}

QList<QPair<QString, QString>> DesktopDisplayEnvironment()
{
    QList<QPair<QString, QString>> env;
    // Only variables that are set and non-empty are passed on.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XAUTHORITY", "PULSE_SERVER"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            env << qMakePair(QString::fromLatin1(name), value);
    }
    const bool hasAuthority = std::any_of(env.begin(), env.end(),
                                          [](const auto& p) { return p.first == "XAUTHORITY"; });
    // Only when DISPLAY is set and no XAUTHORITY was found, the user's ~/.Xauthority is used if it
    // exists as a file.
    if (!hasAuthority && qEnvironmentVariableIsSet("DISPLAY")) {
        const QString own = QDir::homePath() + QStringLiteral("/.Xauthority");
        if (QFileInfo(own).isFile())
            env << qMakePair(QStringLiteral("XAUTHORITY"), own);
    }
    return env;
}

bool QemuTestDisplayFixed(const QStringList& machineArgs) { return machineArgs.contains(QStringLiteral("-display")); }

QString ChooseWindowDisplay(const QByteArray& displayHelp)
{
    // One backend name a line after the heading; the module loader's
    // complaints ("qemu: module ui-ui-gtk not found, ...") name none.
    QSet<QString> offered;
    for (const QByteArray& raw : displayHelp.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // A line with a space or a colon, such as a heading or a loader complaint, is not taken as
        // a backend name.
        if (!line.isEmpty() && !line.contains(QLatin1Char(' ')) && !line.contains(QLatin1Char(':')))
            offered.insert(line);
    }
    // gtk is preferred over sdl; with neither offered, the result is empty.
    for (const char* wanted : {"gtk", "sdl"})
        if (offered.contains(QLatin1String(wanted)))
            return QString::fromLatin1(wanted);
    return {};
}

QString QemuWindowDisplay(const QString& program)
{
    // A program name with a slash is used as a path; otherwise it is looked up in PATH.
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {};
    const ToolResult r = RunTool(path, {QStringLiteral("-display"), QStringLiteral("help")});
    // A help call that fails or exits non-zero gives no display, the same as no window backend.
    if (!r.started || r.exitCode != 0)
        return {};
    return ChooseWindowDisplay(r.output);
}

Said UsbTestRefusal(const QString& device, const QString& mountPoint, const QSet<QString>& systemDisks,
                    const QString& mountinfo)
{
    if (!IsCandidateDeviceName(device))
        return Say(qemumsg::rsqemunotcandidate, "%s", {device});
    const QString disk = DiskNameOf(device);
    if (systemDisks.contains(disk))
        return Say(qemumsg::rsqemusystemdisk, "%s", {QStringLiteral("/dev/") + disk});
    // cleanPath on both sides, so "/mnt/x/" and "/mnt/x" count as the same folder.
    const QString own = QDir::cleanPath(mountPoint);
    for (const auto& [source, folder] : BlockDeviceMounts(mountinfo)) {
        // Mounts on other disks, and the device's own mount at mountPoint, are skipped; any other
        // mount of the disk, such as sdb2 while sdb1 is being tested, refuses the test.
        if (DiskNameOf(source) != disk || (source == device && QDir::cleanPath(folder) == own))
            continue;
        return Say(qemumsg::rsqemudiskinuse, "%s %s", {source, folder});
    }
    return {};
}
