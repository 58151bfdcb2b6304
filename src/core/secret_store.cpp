#include "core/secret_store.h"
#include "core/program_settings.h"

#include "core/logs.h"

#include <QObject>
#include <utility>
#include <vector>

#ifdef VELKO_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

std::optional<QString> MemorySecretStore::Read(const QString& key) const
{
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

namespace {

#ifdef VELKO_HAVE_KEYCHAIN
const QString KeyringService = QStringLiteral("VELKO Tallimor");

// The desktop keyring; what it cannot keep stays in memory for this run.
// Its jobs start on the caller's thread and answer through its event loop
// (over D-Bus at once, or once the user has unlocked the keyring): nothing
// here waits for them.
class KeyringStore : public SecretStore {
public:
    bool Persistent() override { return available_; }
    void Read(const QString& key, Answer then) override
    {
        // What this run wrote is the answer, as it stood when asked.
        const std::optional<QString> kept = memory_.Read(key);
        AfterProbe([this, key, kept, then = std::move(then)] {
            if (kept || !available_) {
                then(kept);
                return;
            }
            Start(new QKeychain::ReadPasswordJob(KeyringService), key, [then](QKeychain::Job* job) {
                if (job->error() != QKeychain::NoError)
                    then(std::nullopt);
                else
                    then(static_cast<QKeychain::ReadPasswordJob*>(job)->textData());
            });
        });
    }
    void Write(const QString& key, const QString& value) override
    {
        memory_.Write(key, value);
        AfterProbe([this, key, value] {
            if (!available_)
                return;
            auto* job = new QKeychain::WritePasswordJob(KeyringService);
            job->setTextData(value);
            Start(job, key, [this](QKeychain::Job* job) {
                if (job->error() == QKeychain::NoError || !available_)
                    return;
                available_ = false;
                LogLine(QStringLiteral("The desktop keyring refused a secret: kept for this run only"));
            });
        });
    }
    void Remove(const QString& key) override
    {
        memory_.Remove(key);
        AfterProbe([this, key] {
            if (available_)
                Start(new QKeychain::DeletePasswordJob(KeyringService), key, nullptr);
        });
    }

private:
    // Runs then once the keyring has said whether it is there (the first
    // call asks it); in the order the calls came.
    void AfterProbe(std::function<void()> then)
    {
        if (probed_) {
            then();
            return;
        }
        waiting_.push_back(std::move(then));
        if (waiting_.size() > 1)
            return;
        Start(new QKeychain::ReadPasswordJob(KeyringService), ProxyPasswordKey, [this](QKeychain::Job* job) {
            probed_ = true;
            available_ = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
            if (!available_)
                LogLine(QStringLiteral("No desktop keyring: secrets are kept for this run only"));
            for (const std::function<void()>& next : std::exchange(waiting_, {}))
                next();
        });
    }
    // The job deletes itself once it has answered; an answer that comes
    // after the store is gone finds nobody to tell.
    void Start(QKeychain::Job* job, const QString& key, std::function<void(QKeychain::Job*)> done)
    {
        job->setInsecureFallback(false);
        job->setKey(key);
        if (done)
            QObject::connect(job, &QKeychain::Job::finished, &answers_, std::move(done));
        job->start();
    }

    MemorySecretStore memory_;
    bool probed_ = false;
    bool available_ = false;
    std::vector<std::function<void()>> waiting_;
    QObject answers_;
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

void ProxyPassword(std::function<void(const QString&)> then)
{
    ProgramSecrets().Read(ProxyPasswordKey,
                          [then = std::move(then)](const std::optional<QString>& v) { then(v.value_or(QString())); });
}

void MovePlainProxyPassword(const QString& appDir, SecretStore& store)
{
    ProgramSettings settings(appDir);
    if (!settings.Has(Setting::ProxyPassword))
        return;
    const QString plain = settings.Read(Setting::ProxyPassword);
    // The file lets go of the password once the store holds it. A password
    // saved in the settings meanwhile has taken it out of the file already,
    // and wins.
    auto move = [appDir, plain, &store](bool kept) {
        ProgramSettings settings(appDir);
        if (!settings.Has(Setting::ProxyPassword))
            return;
        if (!plain.isEmpty() && !kept)
            store.Write(ProxyPasswordKey, plain);
        settings.Remove(Setting::ProxyPassword);
        LogLine(QStringLiteral("The proxy password left VELKO.ini"));
    };
    if (plain.isEmpty())
        move(false);
    else
        store.Read(ProxyPasswordKey, [move](const std::optional<QString>& kept) { move(kept.has_value()); });
}
