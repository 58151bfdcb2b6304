/*
 * Runs QEMU for boot tests. QemuRun builds the command line and starts the emulator, with serial
 * output going to a file and a human monitor on a Unix socket in its work folder. QemuMonitor
 * talks to that socket for key presses, PPM screen dumps and reads of text-mode video memory.
 * QemuRun hands the monitor hooks so that its waits also drain QEMU's output, stop once the
 * process has ended and add a description of the run to timeout errors. Free functions wait for a
 * bright, still menu, pick menu lines by hotkey, and build the test live image and a GRUB EFI
 * loader; each shared live image is built once per test program.
 */
#include "boot_harness.h"

#include "core/machine_seams.h"
#include "core/process.h"
#include "testutil.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace boot {

namespace {

// The search covers PATH first, then /usr/sbin and /sbin. If the program is found nowhere, the
// bare name is returned and the process start does the lookup.
QString SystemProgram(const QString& name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found.isEmpty() ? name : found;
}

// QEMU splits option values at commas; a doubled comma is a literal one.
QString QemuEscape(QString value) { return value.replace(QLatin1Char(','), QStringLiteral(",,")); }

} // namespace

// Drops CSI, OSC, charset and two-byte escape sequences, as well as CR, NUL, SO and SI. For
// example, "\x1b[1;32mOK\x1b[0m\r" gives "OK". The bytes are decoded as UTF-8 only after the
// escapes are removed.
QString StripAnsi(const QByteArray& raw)
{
    QByteArray out;
    out.reserve(raw.size());
    const qsizetype n = raw.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = raw[i];
        if (c == '\x1b') {
            // A lone ESC as the last byte is dropped and ends the scan.
            if (i + 1 >= n)
                break;
            const char k = raw[i + 1];
            if (k == '[') { // CSI: parameters and intermediates, then a final byte 0x40-0x7e
                qsizetype j = i + 2;
                while (j < n && !(raw[j] >= 0x40 && raw[j] <= 0x7e))
                    ++j;
                // i stops on the final byte and the loop's ++i skips it; an unterminated sequence
                // runs to the end of the input.
                i = j;
            } else if (k == ']') { // OSC: up to BEL or ESC backslash
                qsizetype j = i + 2;
                while (j < n && raw[j] != '\x07' && !(raw[j] == '\x1b' && j + 1 < n && raw[j + 1] == '\\'))
                    ++j;
                // With an ESC backslash end, i stops on the backslash; with a BEL end, i stops on
                // the BEL; either way ++i skips it.
                i = (j < n && raw[j] == '\x1b') ? j + 1 : j;
            } else if (k == '(' || k == ')' || k == '*' || k == '+' || k == '#' || k == '%') {
                // This and the loop's ++i skip three bytes: ESC, the designator and the charset
                // byte.
                i += 2; // charset designation: one more byte
            } else {
                i += 1; // two-byte sequence (ESC 7, ESC =, ESC c ...)
            }
            continue;
        }
        if (c == '\r' || c == '\0' || c == '\x0e' || c == '\x0f')
            continue;
        out += c;
    }
    return QString::fromUtf8(out);
}

QemuMonitor::QemuMonitor(QString socketPath, QString dumpDir, Hooks hooks)
    : socket_(std::move(socketPath)), dumpDir_(std::move(dumpDir)), hooks_(std::move(hooks))
{}

QemuMonitor::~QemuMonitor() { Close(); }

// Calling Close more than once does no harm because the descriptor is set to -1.
void QemuMonitor::Close()
{
    if (monitorFd_ >= 0) {
        ::close(monitorFd_);
        monitorFd_ = -1;
    }
}

// Without an alive hook the monitor counts as alive.
bool QemuMonitor::Alive() const { return !hooks_.alive || hooks_.alive(); }

void QemuMonitor::Wait(int msecs)
{
    if (hooks_.wait)
        hooks_.wait(msecs);
    else
        QThread::msleep(msecs);
}

void QemuMonitor::Idle()
{
    if (hooks_.idle)
        hooks_.idle();
}

// Makes a fresh socket and tries to connect every 50 ms, until it succeeds, QEMU ends or the
// deadline passes. Once connected it reads the greeting up to the first prompt, allowing at least
// 1 s for it even when the deadline is nearly spent.
bool QemuMonitor::Connect(int timeoutMs)
{
    const QByteArray sock = QFile::encodeName(socket_);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zero-initialised addr supplies the terminating NUL, so the path must be at least one
    // byte shorter than sun_path.
    if (sock.size() >= static_cast<qsizetype>(sizeof(addr.sun_path))) {
        error_ = QStringLiteral("monitor socket path too long: ") + QString::fromLocal8Bit(sock);
        return false;
    }
    std::memcpy(addr.sun_path, sock.constData(), sock.size());
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (!Alive()) {
            error_ = QStringLiteral("qemu ended at start");
            return false;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error_ = QStringLiteral("socket: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            monitorFd_ = fd;
            QByteArray greeting;
            if (!ReadUntilPrompt(&greeting, static_cast<int>(std::max<qint64>(1000, deadline.remainingTime())))) {
                error_ = QStringLiteral("no monitor prompt");
                return false;
            }
            return true;
        }
        ::close(fd);
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("monitor socket never opened");
            return false;
        }
        Wait(50);
    }
}

// Collects bytes until the buffer ends with "(qemu) " and hands back what came before it. Polling
// in slices of at most 200 ms lets Idle drain QEMU's output while waiting. Returns false on
// timeout, a poll error, or end of file.
bool QemuMonitor::ReadUntilPrompt(QByteArray* got, int timeoutMs)
{
    static const QByteArray prompt("(qemu) ");
    QDeadlineTimer deadline(timeoutMs);
    QByteArray buf;
    for (;;) {
        if (buf.endsWith(prompt)) {
            buf.chop(prompt.size());
            *got = buf;
            return true;
        }
        if (deadline.hasExpired())
            return false;
        pollfd p{monitorFd_, POLLIN, 0};
        // The clamp keeps the poll time between 1 and 200 ms, so an expired deadline never turns
        // into a zero or negative wait.
        const int wait = static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 200));
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0) {
            char tmp[4096];
            const ssize_t n = ::read(monitorFd_, tmp, sizeof tmp);
            if (n <= 0)
                return false; // QEMU closed the monitor (it ended)
            buf.append(tmp, n);
        }
        Idle();
    }
}

// Writes one line, retrying after partial writes and EINTR, then reads up to the next prompt. The
// reply is the answer with escapes stripped, the echoed command removed and the rest trimmed.
bool QemuMonitor::Command(const QString& command, QString* reply, int timeoutMs)
{
    if (monitorFd_ < 0 || !Alive()) {
        error_ = QStringLiteral("monitor not connected");
        return false;
    }
    // A second line would be a second command, whose prompt would then be taken as the answer to a
    // later command.
    if (command.contains(QLatin1Char('\n'))) {
        error_ = QStringLiteral("one monitor command at a time");
        return false;
    }
    const QByteArray line = command.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(monitorFd_, line.constData() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error_ = QStringLiteral("monitor write: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        done += n;
    }
    QByteArray got;
    if (!ReadUntilPrompt(&got, timeoutMs)) {
        error_ = QStringLiteral("no answer to monitor command: ") + command;
        return false;
    }
    if (reply) {
        // The monitor echoes the command line first.
        QString text = StripAnsi(got);
        // Escapes are stripped before the search, so the echo can be found even when QEMU redraws
        // the line with control sequences.
        const int echo = text.indexOf(command);
        if (echo >= 0)
            text = text.mid(echo + command.size());
        *reply = text.trimmed();
    }
    return true;
}

bool QemuMonitor::SendKey(const QString& key)
{
    QString reply;
    if (!Command(QStringLiteral("sendkey ") + key, &reply))
        return false;
    // Any reply text means sendkey refused the key.
    if (!reply.isEmpty()) { // e.g. "unknown key: 'x'"
        error_ = reply;
        return false;
    }
    return true;
}

// Maps each character to a QEMU key name, with capitals sent as shift plus the letter; for example
// "Ab_" sends shift-a, b and shift-minus. The first character with no mapping stops the loop,
// after the keys before it have already been sent.
bool QemuMonitor::SendText(const QString& text)
{
    for (const QChar ch : text) {
        QString key;
        const char16_t c = ch.unicode();
        if (c >= 'a' && c <= 'z')
            key = ch;
        else if (c >= 'A' && c <= 'Z')
            key = QStringLiteral("shift-") + ch.toLower();
        else if (c >= '0' && c <= '9')
            key = ch;
        else if (c == ' ')
            key = QStringLiteral("spc");
        else if (c == '-')
            key = QStringLiteral("minus");
        else if (c == '_')
            key = QStringLiteral("shift-minus");
        else if (c == '.')
            key = QStringLiteral("dot");
        else if (c == '/')
            key = QStringLiteral("slash");
        else if (c == '=')
            key = QStringLiteral("equal");
        else if (c == ',')
            key = QStringLiteral("comma");
        else if (c == '\n')
            key = QStringLiteral("ret");
        else {
            error_ = QStringLiteral("no key for '%1'").arg(ch);
            return false;
        }
        if (!SendKey(key))
            return false;
    }
    return true;
}

QByteArray QemuMonitor::ScreenDump()
{
    // Each dump gets a new numbered file, so one dump can never be read as another; the file is
    // removed once read.
    const QString file = dumpDir_ + QStringLiteral("/screen-%1.ppm").arg(++dumps_);
    QString reply;
    if (!Command(QStringLiteral("screendump ") + file, &reply))
        return {};
    QFile f(file);
    QByteArray data;
    if (f.open(QIODevice::ReadOnly))
        data = f.readAll();
    f.close();
    QFile::remove(file);
    if (!data.startsWith("P6")) {
        error_ = QStringLiteral("no screen dump: ") + reply;
        return {};
    }
    return data;
}

QByteArray QemuMonitor::ScreenCells()
{
    // A text screen of 80 by 25 cells at 0xb8000, each cell a character byte and an attribute
    // byte, gives 4000 bytes.
    constexpr int kCells = 80 * 25 * 2;
    QString reply;
    if (!Command(QStringLiteral("xp /%1bx 0xb8000").arg(kCells), &reply))
        return {};
    // Lines like "00000000000b8000: 0x20 0x07 0x48 0x07 ..."
    QByteArray cells;
    cells.reserve(kCells);
    const QStringList lines = reply.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const int colon = line.indexOf(QStringLiteral(": "));
        // Lines without "address: " in front, such as leftover echo, are skipped.
        if (colon <= 0)
            continue;
        bool isAddress = false;
        line.left(colon).trimmed().toULongLong(&isAddress, 16);
        if (!isAddress)
            continue;
        const QStringList bytes = line.mid(colon + 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& b : bytes) {
            bool ok = false;
            const uint v = b.toUInt(&ok, 16);
            // A token that is not a hex byte ends that line's values.
            if (!ok || v > 0xff)
                break;
            cells += static_cast<char>(v);
        }
    }
    // A short or long result counts as a failure, so callers never index past the buffer.
    if (cells.size() != kCells) {
        error_ = QStringLiteral("unexpected answer to xp: ") + reply.left(200);
        return {};
    }
    return cells;
}

QStringList QemuMonitor::ScreenText()
{
    const QByteArray cells = ScreenCells();
    if (cells.isEmpty())
        return {};
    QStringList rows;
    for (int row = 0; row < 25; ++row) {
        QString line;
        for (int col = 0; col < 80; ++col) {
            // Only the even bytes hold characters; anything outside printable ASCII becomes a
            // space, so every row is 80 characters long.
            const auto c = static_cast<unsigned char>(cells[(row * 80 + col) * 2]);
            line += (c >= 0x20 && c < 0x7f) ? QChar(c) : QChar(u' ');
        }
        rows << line;
    }
    return rows;
}

// Polls every 200 ms and looks at the screen before checking the deadline, so a match seen on the
// last look still counts.
bool QemuMonitor::WaitForScreenText(const QString& text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QStringList rows = ScreenText();
        for (const QString& row : rows)
            if (row.contains(text))
                return true;
        if (!Alive() || deadline.hasExpired())
            return TimedOut(QStringLiteral("screen text \"%1\"").arg(text), timeoutMs);
        Wait(200);
    }
}

bool QemuMonitor::WaitForScreenChange(const QByteArray& from, int timeoutMs, QByteArray* now)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QByteArray frame = ScreenDump();
        if (!frame.isEmpty() && frame != from) {
            if (now)
                *now = frame;
            return true;
        }
        if (!Alive() || deadline.hasExpired())
            return TimedOut(QStringLiteral("a change of the screen"), timeoutMs);
        Wait(200);
    }
}

// Succeeds once the frames seen have held for stableMs, where up to two frames that alternate
// count as still. For example, dumps A, B, A, B keep the timer running, while A, B, C restarts it
// at C. The frame returned is the last dump, either of the two.
bool QemuMonitor::WaitForScreenStable(int stableMs, int timeoutMs, QByteArray* frame)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray a;        // the frame being watched
    QByteArray b;        // at most one other frame it alternates with (a blinking cursor)
    QElapsedTimer since; // how long a (and b) have held
    for (;;) {
        const QByteArray f = ScreenDump();
        // An empty dump means the monitor failed; its error is already set, and waiting longer
        // would not help.
        if (f.isEmpty())
            return false;
        // The timer restarts on the first dump and whenever a third, different frame appears.
        if (!since.isValid() || (f != a && !b.isEmpty() && f != b)) {
            a = f;
            b.clear();
            since.start();
        } else if (f != a && b.isEmpty()) {
            b = f;
        }
        if (since.elapsed() >= stableMs) {
            if (frame)
                *frame = f;
            return true;
        }
        if (!Alive() || deadline.hasExpired())
            return TimedOut(QStringLiteral("a still screen (%1 ms)").arg(stableMs), timeoutMs);
        Wait(200);
    }
}

bool QemuMonitor::TimedOut(const QString& what, int timeoutMs)
{
    // The time is shown in seconds with one decimal, so 60000 ms reads "waited 60.0 s for …".
    error_ = QStringLiteral("waited %1 s for %2").arg(timeoutMs / 1000.0, 0, 'f', 1).arg(what);
    if (hooks_.describe)
        error_ += QStringLiteral("; ") + hooks_.describe();
    std::fprintf(stderr, "boot wait timed out: %s\n", qPrintable(error_));
    return false;
}

// Skips the header by counting three newlines, then returns the share of pixels whose R+G+B is
// above 60. For example, (30,20,15) adds up to 65 and counts as lit.
double NonBlackShare(const QByteArray& ppm)
{
    // "P6\n<w> <h>\n255\n" then RGB bytes.
    int newlines = 0;
    qsizetype at = 0;
    while (at < ppm.size() && newlines < 3)
        if (ppm[at++] == '\n')
            ++newlines;
    const qsizetype pixels = (ppm.size() - at) / 3;
    if (pixels <= 0)
        return 0;
    qsizetype lit = 0;
    for (qsizetype i = at; i + 2 < ppm.size(); i += 3)
        if (uchar(ppm[i]) + uchar(ppm[i + 1]) + uchar(ppm[i + 2]) > 60)
            ++lit;
    return double(lit) / double(pixels);
}

bool WaitForMenu(QemuMonitor& q, QByteArray* frame, int timeoutMs, double minShare)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QByteArray f;
        // Each round gets only the time that is left, so the total stays within timeoutMs.
        if (!q.WaitForScreenStable(1000, timeoutMs - int(t.elapsed()), &f))
            return false;
        // A still but dark frame, such as a blank screen during boot, is not yet the menu, so the
        // loop waits and looks again.
        if (NonBlackShare(f) > minShare) {
            if (frame)
                *frame = f;
            return true;
        }
        q.Wait(200);
    }
    return false;
}

// Sends the hotkey and waits until the screen differs from frame, which is updated to the new
// screen, then sends Enter.
bool ChooseMenuLine(QemuMonitor& q, const QString& hotkey, QByteArray* frame)
{
    if (!q.SendKey(hotkey) || !q.WaitForScreenChange(*frame, 60000, frame))
        return false;
    return q.SendKey("ret");
}

bool OpenSubmenu(QemuMonitor& q, const QString& hotkey, QByteArray* frame)
{
    // After Enter the screen must change once more and then settle into a bright menu.
    if (!ChooseMenuLine(q, hotkey, frame) || !q.WaitForScreenChange(*frame, 60000, frame))
        return false;
    return WaitForMenu(q, frame, 60000);
}

// These are used only under TCG; Arguments adds them when guestClock is set.
QStringList GuestClockArguments() { return {QStringLiteral("-icount"), QStringLiteral("shift=auto,sleep=on")}; }

QemuRun::QemuRun(QemuOptions options, const QString& workDir) : opts_(std::move(options))
{
    // With no folder given, a private temporary folder is made and removed along with the object;
    // a folder that is given is created if needed and kept.
    if (workDir.isEmpty()) {
        ownDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velko-qemu-XXXXXX"));
        dir_ = ownDir_->path();
    } else {
        dir_ = workDir;
        QDir().mkpath(dir_);
    }
}

QemuRun::~QemuRun() { Kill(); }

QString QemuRun::SerialPath() const { return dir_ + QStringLiteral("/serial.txt"); }

QStringList QemuRun::Arguments() const
{
    // No network and no display; -no-reboot makes a guest reboot end QEMU; serial output goes to a
    // file; nowait lets QEMU start without waiting for the monitor client.
    QStringList a{QStringLiteral("-m"),
                  QString::number(opts_.memoryMiB),
                  QStringLiteral("-nic"),
                  QStringLiteral("none"),
                  QStringLiteral("-no-reboot"),
                  QStringLiteral("-display"),
                  QStringLiteral("none"),
                  QStringLiteral("-serial"),
                  QStringLiteral("file:") + SerialPath(),
                  QStringLiteral("-monitor"),
                  QStringLiteral("unix:") + QemuEscape(dir_ + QStringLiteral("/mon.sock")) +
                      QStringLiteral(",server,nowait")};
    // KVM only where a probe saw a guest run under it, TCG otherwise.
    if (accel_.accel.isEmpty() && accel_.error.isEmpty())
        accel_ = ChooseQemuAccelerator(SystemProgram(QStringLiteral("qemu-system-x86_64")), MachineSeams{});
    // The accelerator is chosen once, here or in Start, and kept for the rest of the run.
    a += QemuAccelArguments(accel_);
    if (opts_.guestClock && accel_.accel == QLatin1String("tcg"))
        a += GuestClockArguments();
    if (opts_.firmware == QemuOptions::Firmware::Uefi)
        a << QStringLiteral("-bios") << QString::fromLatin1(kOvmf);
    if (!opts_.disk.isEmpty())
        a << QStringLiteral("-drive")
          << QStringLiteral("file=") + QemuEscape(opts_.disk) + QStringLiteral(",format=raw");
    if (!opts_.cdrom.isEmpty())
        a << QStringLiteral("-cdrom") << opts_.cdrom;
    if (!opts_.kernel.isEmpty())
        a << QStringLiteral("-kernel") << opts_.kernel;
    if (!opts_.initrd.isEmpty())
        a << QStringLiteral("-initrd") << opts_.initrd;
    if (!opts_.append.isEmpty())
        a << QStringLiteral("-append") << opts_.append;
    if (opts_.noVga)
        a << QStringLiteral("-vga") << QStringLiteral("none");
    // The extra arguments come last, after the fixed ones.
    a += opts_.extraArgs;
    return a;
}

bool QemuRun::Start()
{
    if (proc_) {
        error_ = QStringLiteral("already started");
        return false;
    }
    if (dir_.isEmpty() || !QFileInfo(dir_).isDir()) {
        error_ = QStringLiteral("no work folder");
        return false;
    }
    // Removing the old serial file and socket means an earlier run in the same folder cannot be
    // mistaken for this one.
    QFile::remove(SerialPath());
    QFile::remove(dir_ + QStringLiteral("/mon.sock"));
    if (accel_.accel.isEmpty() && accel_.error.isEmpty())
        accel_ = ChooseQemuAccelerator(SystemProgram(QStringLiteral("qemu-system-x86_64")), MachineSeams{});
    if (!accel_.ok()) {
        error_ = accel_.error.english;
        return false;
    }
    proc_ = std::make_unique<ProcessRunner>();
    proc_->SetProgram(SystemProgram(QStringLiteral("qemu-system-x86_64")));
    proc_->SetArguments(Arguments());
    if (!proc_->Start()) {
        error_ = QStringLiteral("qemu did not start: ") + proc_->ErrorString();
        return false;
    }
    // If the monitor does not connect, QEMU's own output is appended to the error and the process
    // is killed, so no emulator is left running.
    if (!ConnectMonitor(kMonitorTimeoutMs)) {
        DrainOutput();
        error_ += QStringLiteral(" (qemu said: %1)").arg(QString::fromUtf8(qemuOut_).trimmed());
        Kill();
        return false;
    }
    return true;
}

bool QemuRun::IsRunning() const
{
    if (!proc_)
        return false;
    // Without an event loop the process state is refreshed only by a wait.
    proc_->Wait(0);
    return proc_->IsRunning();
}

void QemuRun::Pause(int msecs)
{
    // Output is drained first so QEMU's pipe keeps emptying during long waits.
    DrainOutput();
    if (proc_ && proc_->IsRunning())
        proc_->Wait(msecs); // returns early when QEMU ends
    else
        QThread::msleep(msecs);
}

void QemuRun::DrainOutput()
{
    if (!proc_)
        return;
    for (;;) {
        const QByteArray chunk = proc_->ReadChunk();
        if (chunk.isEmpty())
            break;
        qemuOut_ += chunk;
    }
}

QByteArray QemuRun::QemuOutput()
{
    DrainOutput();
    return qemuOut_;
}

bool QemuRun::WaitForExit(int timeoutMs)
{
    if (!proc_)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (proc_->IsRunning()) {
        if (deadline.hasExpired())
            return TimedOut(QStringLiteral("QEMU to end"), timeoutMs);
        DrainOutput();
        proc_->Wait(100);
    }
    DrainOutput();
    return true;
}

int QemuRun::ExitCode() const { return proc_ ? proc_->ExitCode() : -1; }

// Closes the monitor, stops QEMU, waits up to 10 s for it to end and keeps its last output; the
// destructor calls this too.
void QemuRun::Kill()
{
    if (monitor_)
        monitor_->Close();
    if (proc_ && proc_->IsRunning()) {
        proc_->Stop();
        proc_->Wait(10'000);
    }
    DrainOutput();
}

QByteArray QemuRun::SerialRaw() const
{
    QFile f(SerialPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString QemuRun::SerialText() const { return StripAnsi(SerialRaw()); }

bool QemuRun::WaitForSerial(const QString& text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The running state is read before the serial file, so a file read after the process has
        // ended is still looked at once more below.
        const bool running = IsRunning();
        if (SerialText().contains(text))
            return true;
        // Ended before the text came: one last look (the file was read before
        // the end was seen), then give up.
        if (!running) {
            if (SerialText().contains(text))
                return true;
            return TimedOut(QStringLiteral("serial text \"%1\" (QEMU ended)").arg(text), timeoutMs);
        }
        if (deadline.hasExpired())
            return TimedOut(QStringLiteral("serial text \"%1\"").arg(text), timeoutMs);
        Pause(100);
    }
}

bool QemuRun::ConnectMonitor(int timeoutMs)
{
    QemuMonitor::Hooks hooks;
    // The hooks capture this, and the monitor they go to is owned by this run, so they cannot
    // outlive it.
    hooks.alive = [this] { return IsRunning(); };
    hooks.wait = [this](int ms) { Pause(ms); };
    hooks.idle = [this] { DrainOutput(); };
    hooks.describe = [this] { return RunDescription(); };
    monitor_ = std::make_unique<QemuMonitor>(dir_ + QStringLiteral("/mon.sock"), dir_, hooks);
    return Track(monitor_->Connect(timeoutMs));
}

bool QemuRun::Track(bool ok)
{
    // On a failure the monitor's error becomes this run's LastError.
    if (!ok && monitor_)
        error_ = monitor_->LastError();
    return ok;
}

bool QemuRun::Monitor(const QString& command, QString* reply, int timeoutMs)
{
    if (!monitor_) {
        error_ = QStringLiteral("monitor not connected");
        return false;
    }
    return Track(monitor_->Command(command, reply, timeoutMs));
}

// Without a monitor these return false and leave error_ unchanged.
bool QemuRun::SendKey(const QString& key) { return monitor_ && Track(monitor_->SendKey(key)); }
bool QemuRun::SendText(const QString& text) { return monitor_ && Track(monitor_->SendText(text)); }

QByteArray QemuRun::ScreenDump()
{
    if (!monitor_)
        return {};
    QByteArray d = monitor_->ScreenDump();
    Track(!d.isEmpty());
    return d;
}

QByteArray QemuRun::ScreenCells()
{
    if (!monitor_)
        return {};
    QByteArray d = monitor_->ScreenCells();
    Track(!d.isEmpty());
    return d;
}

// No Track here: an empty list leaves error_ as it was.
QStringList QemuRun::ScreenText() { return monitor_ ? monitor_->ScreenText() : QStringList(); }

bool QemuRun::WaitForScreenText(const QString& text, int timeoutMs)
{
    return monitor_ && Track(monitor_->WaitForScreenText(text, timeoutMs));
}

bool QemuRun::WaitForScreenChange(const QByteArray& from, int timeoutMs, QByteArray* now)
{
    return monitor_ && Track(monitor_->WaitForScreenChange(from, timeoutMs, now));
}

bool QemuRun::WaitForScreenStable(int stableMs, int timeoutMs, QByteArray* frame)
{
    return monitor_ && Track(monitor_->WaitForScreenStable(stableMs, timeoutMs, frame));
}

QString QemuRun::RunDescription()
{
    // Enough to tell a hang (no serial text at all, a blank screen) from a
    // wrong menu (the text that was there instead).
    QString screen;
    if (IsRunning() && monitor_)
        screen = monitor_->ScreenText().join('\n').trimmed();
    return QStringLiteral("under accelerator %1 (%2); QEMU %3\n"
                          "last serial text:\n%4\nlast text screen:\n%5")
        .arg(accel_.accel, accel_.how, IsRunning() ? QStringLiteral("still running") : QStringLiteral("ended"),
             SerialText().right(1500), screen.right(1500));
}

bool QemuRun::TimedOut(const QString& what, int timeoutMs)
{
    error_ = QStringLiteral("waited %1 s for %2 %3").arg(timeoutMs / 1000.0, 0, 'f', 1).arg(what, RunDescription());
    std::fprintf(stderr, "boot wait timed out: %s\n", qPrintable(error_));
    return false;
}

const QemuAccelChoice& QemuRun::Accelerator() const { return accel_; }

// Writes the given configuration to a temporary file and has grub-mkstandalone embed it as
// boot/grub/grub.cfg in an x86_64 EFI image with the listed modules. Success needs the tool to
// start, exit 0 and leave the output file.
bool MakeGrubEfiLoader(const QString& outEfi, const QByteArray& embeddedCfg, QString* error)
{
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString cfg = tmp.filePath(QStringLiteral("embed.cfg"));
    QFile f(cfg);
    if (!f.open(QIODevice::WriteOnly) || f.write(embeddedCfg) != embeddedCfg.size()) {
        if (error)
            *error = QStringLiteral("cannot write ") + cfg;
        return false;
    }
    f.close();
    // "name=file" is grub-mkstandalone's own syntax for a file put into its
    // memdisk; the source is our temporary file, so no '=' from outside.
    const ToolResult r = RunTool(SystemProgram(QStringLiteral("grub-mkstandalone")),
                                 {QStringLiteral("-O"), QStringLiteral("x86_64-efi"), QStringLiteral("-o"), outEfi,
                                  QStringLiteral("--modules=part_msdos part_gpt fat iso9660 serial terminal normal "
                                                 "configfile echo linux loopback chain search search_fs_file"),
                                  QStringLiteral("boot/grub/grub.cfg=") + cfg});
    if (!r.started || r.exitCode != 0 || !QFileInfo(outEfi).isFile()) {
        if (error)
            *error = QStringLiteral("grub-mkstandalone: ") + QString::fromUtf8(r.output).trimmed();
        return false;
    }
    return true;
}

bool MakeTestLiveIso(const QString& outIso, QString* error, const QString& kernelVersion)
{
    const QString script = SourceDir() + QStringLiteral("/scripts/make-test-live-iso.sh");
    // env passes VELKO_LIVE_KVER to the script without changing this process's environment.
    const ToolResult r = RunTool(QStringLiteral("/usr/bin/env"), {QStringLiteral("VELKO_LIVE_KVER=") + kernelVersion,
                                                                  QStringLiteral("/bin/sh"), script, outIso});
    if (!r.started || r.exitCode != 0 || !QFileInfo(outIso).isFile()) {
        if (error)
            *error = QStringLiteral("make-test-live-iso.sh: ") + QString::fromUtf8(r.output).trimmed();
        return false;
    }
    return true;
}

// Extracts each ISO path into destDir under its base name, so /live/vmlinuz-X becomes
// destDir/vmlinuz-X. Success needs xorriso to exit 0 and every extracted file to exist.
bool ExtractFromIso(const QString& iso, const QStringList& isoPaths, const QString& destDir, QString* error)
{
    QDir().mkpath(destDir);
    QStringList args{QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"), iso};
    for (const QString& p : isoPaths)
        args << QStringLiteral("-extract") << p << destDir + QLatin1Char('/') + QFileInfo(p).fileName();
    const ToolResult r = RunTool(SystemProgram(QStringLiteral("xorriso")), args);
    bool ok = r.started && r.exitCode == 0;
    for (const QString& p : isoPaths)
        ok = ok && QFileInfo(destDir + QLatin1Char('/') + QFileInfo(p).fileName()).isFile();
    if (!ok && error)
        *error = QStringLiteral("xorriso: ") + QString::fromUtf8(r.output).trimmed();
    return ok;
}

namespace {
// Built on first use; the folder lives until the test program ends.
LiveIso BuildLiveIso(QTemporaryDir* dir, const QString& kernelVersion)
{
    LiveIso l;
    if (!dir->isValid()) {
        l.error = QStringLiteral("no temporary folder");
        return l;
    }
    // A version adds "-version" to the kernel and initrd names, both inside the ISO and for the
    // extracted copies.
    const QString suffix = kernelVersion.isEmpty() ? QString() : QLatin1Char('-') + kernelVersion;
    l.iso = dir->filePath(QStringLiteral("velko-live.iso"));
    l.kernel = dir->filePath(QStringLiteral("vmlinuz") + suffix);
    l.initrd = dir->filePath(QStringLiteral("initrd.img") + suffix);
    if (!MakeTestLiveIso(l.iso, &l.error, kernelVersion))
        return l;
    if (!ExtractFromIso(l.iso, {QStringLiteral("/live/vmlinuz") + suffix, QStringLiteral("/live/initrd.img") + suffix},
                        dir->path(), &l.error))
        return l;
    l.ok = true;
    return l;
}
} // namespace

// Both statics are set up on the first call; later calls get the same result, a failed one
// included. The holder is declared first, so it is destroyed last, removing the files when the
// program exits.
const LiveIso& SharedLiveIso()
{
    static QTemporaryDir holder(QDir::tempPath() + QStringLiteral("/velko-live-XXXXXX"));
    static const LiveIso live = BuildLiveIso(&holder, {});
    return live;
}

const LiveIso& SharedVersionedLiveIso()
{
    // This one has its own folder apart from SharedLiveIso, so both images can exist side by side.
    static QTemporaryDir holder(QDir::tempPath() + QStringLiteral("/velko-live-XXXXXX"));
    static const LiveIso live = BuildLiveIso(&holder, QString::fromLatin1(kDebian12KernelAbi));
    return live;
}

} // namespace boot
