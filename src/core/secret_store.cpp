#include "core/secret_store.h"
#include "core/program_settings.h"

#include "core/logs.h"

#include <QThread>

#ifdef VELKO_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

std::optional<QString> MemorySecretStore::Read(const QString& key)
{
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

bool MemorySecretStore::Write(const QString& key, const QString& value)
{
    values_.insert(key, value);
    return true;
}

namespace {

#ifdef VELKO_HAVE_KEYCHAIN
const QString KeyringService = QStringLiteral("VELKO Tallimor");

// The desktop keyring; what it cannot keep stays in memory for this run.
class KeyringStore : public SecretStore {
public:
    bool Persistent() override
    {
        if (!probed_) {
            probed_ = true;
            QString value;
            const QKeychain::Error e = Run(new QKeychain::ReadPasswordJob(KeyringService), ProxyPasswordKey, &value);
            available_ = e == QKeychain::NoError || e == QKeychain::EntryNotFound;
            if (!available_)
                LogLine(QStringLiteral("No desktop keyring: secrets are kept for this run only"));
        }
        return available_;
    }
    std::optional<QString> Read(const QString& key) override
    {
        if (auto v = memory_.Read(key))
            return v;
        if (!Persistent())
            return std::nullopt;
        QString value;
        if (Run(new QKeychain::ReadPasswordJob(KeyringService), key, &value) != QKeychain::NoError)
            return std::nullopt;
        return value;
    }
    bool Write(const QString& key, const QString& value) override
    {
        memory_.Write(key, value);
        if (!Persistent())
            return true;
        auto* job = new QKeychain::WritePasswordJob(KeyringService);
        job->setTextData(value);
        if (Run(job, key, nullptr) != QKeychain::NoError) {
            available_ = false;
            LogLine(QStringLiteral("The desktop keyring refused a secret: kept for this run only"));
        }
        return true;
    }
    void Remove(const QString& key) override
    {
        memory_.Remove(key);
        if (Persistent())
            Run(new QKeychain::DeletePasswordJob(KeyringService), key, nullptr);
    }

private:
    // Runs one keyring job to its end (the keyring answers over D-Bus at once
    // or asks the user to unlock it). The job answers through its thread's
    // event loop: it gets a thread of its own, whose loop ends with the job,
    // so the caller's loop is never entered a second time.
    static QKeychain::Error Run(QKeychain::Job* job, const QString& key, QString* value)
    {
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(key);
        QThread thread;
        job->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, job, [job] { job->start(); });
        QObject::connect(job, &QKeychain::Job::finished, &thread, &QThread::quit, Qt::DirectConnection);
        thread.start();
        thread.wait();
        const QKeychain::Error e = job->error();
        if (value && e == QKeychain::NoError)
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
                *value = read->textData();
        delete job;
        return e;
    }
    MemorySecretStore memory_;
    bool probed_ = false;
    bool available_ = false;
};
#endif

std::shared_ptr<SecretStore>& Installed()
{
    static std::shared_ptr<SecretStore> store;
    return store;
}

} // namespace

SecretStore& ProgramSecrets()
{
    auto& store = Installed();
    if (!store) {
#ifdef VELKO_HAVE_KEYCHAIN
        store = std::make_shared<KeyringStore>();
#else
        store = std::make_shared<MemorySecretStore>(false);
#endif
    }
    return *store;
}

void SetProgramSecrets(std::shared_ptr<SecretStore> store) { Installed() = std::move(store); }

QString ProxyPassword() { return ProgramSecrets().Read(ProxyPasswordKey).value_or(QString()); }

void MovePlainProxyPassword(const QString& appDir, SecretStore& store)
{
    ProgramSettings settings(appDir);
    if (!settings.Has(Setting::ProxyPassword))
        return;
    const QString plain = settings.Read(Setting::ProxyPassword);
    if (!plain.isEmpty() && !store.Read(ProxyPasswordKey))
        store.Write(ProxyPasswordKey, plain);
    settings.Remove(Setting::ProxyPassword);
    LogLine(QStringLiteral("The proxy password left VELKO.ini"));
}
