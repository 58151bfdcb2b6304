#include "downloads/proxy_wgetrc.h"

#include "core/process.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MemoryFile::MemoryFile(const char* name)
{
    // Close-on-exec: a child reaches it only by its path, never by an
    // inherited descriptor, so the other children never hold it.
    fd_ = ::memfd_create(name, MFD_CLOEXEC);
    if (fd_ >= 0)
        ::fchmod(fd_, S_IRUSR | S_IWUSR);
}

MemoryFile::~MemoryFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString MemoryFile::Path() const
{
    if (fd_ < 0)
        return {};
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd_);
}

bool MemoryFile::Write(const QByteArray& data)
{
    qsizetype done = 0;
    while (fd_ >= 0 && done < data.size()) {
        const ssize_t n = ::write(fd_, data.constData() + done, size_t(data.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return fd_ >= 0;
}

ProxyWgetrc::ProxyWgetrc(const QString& user, const QString& password)
{
    // One value per line: a line break in either would start a new setting.
    auto clean = [](QString v) { return v.remove(QLatin1Char('\n')).remove(QLatin1Char('\r')); };
    QByteArray text = "proxy_user = " + clean(user).toUtf8() + "\nproxy_password = " + clean(password).toUtf8() + "\n";
    if (file_.Write(text))
        path_ = file_.Path();
    text.fill('\0');
}

std::unique_ptr<ProxyWgetrc> UseProxyAccount(ProcessRunner& wget, const QString& user, const QString& password)
{
    if (user.isEmpty())
        return nullptr;
    auto wgetrc = std::make_unique<ProxyWgetrc>(user, password);
    if (!wgetrc->Path().isEmpty())
        wget.SetEnvironment(QStringLiteral("WGETRC"), wgetrc->Path());
    return wgetrc;
}
