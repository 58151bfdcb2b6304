#include "downloads/proxy_wgetrc.h"

#include "core/process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

ProxyWgetrc::ProxyWgetrc(const QString& user, const QString& password)
{
    QTemporaryFile file(QDir::tempPath() + "/velko-wgetrc-XXXXXX");
    file.setAutoRemove(false);
    if (!file.open())
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // One value per line: a line break in either would start a new setting.
    auto clean = [](QString v) { return v.remove(QLatin1Char('\n')).remove(QLatin1Char('\r')); };
    const QByteArray text = "proxy_user = " + clean(user).toUtf8() + "\nproxy_password = " + clean(password).toUtf8() + "\n";
    if (file.write(text) != text.size() || !file.flush()) {
        file.remove();
        return;
    }
    path_ = file.fileName();
}

ProxyWgetrc::~ProxyWgetrc()
{
    if (!path_.isEmpty())
        QFile::remove(path_);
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
