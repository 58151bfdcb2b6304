#pragma once
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

// Secrets the user asks the program to keep (the proxy password): in the
// desktop's keyring when there is one, else in memory for this run only.
// Never in VELKO.ini, a log or a command line.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Whether what is written outlives this run.
    virtual bool Persistent() = 0;
    virtual std::optional<QString> Read(const QString& key) = 0;
    virtual bool Write(const QString& key, const QString& value) = 0;
    virtual void Remove(const QString& key) = 0;
};

// Kept in memory; persistent only in name (tests stand it in for a keyring).
class MemorySecretStore : public SecretStore {
public:
    explicit MemorySecretStore(bool persistent = false) : persistent_(persistent) {}
    bool Persistent() override { return persistent_; }
    std::optional<QString> Read(const QString& key) override;
    bool Write(const QString& key, const QString& value) override;
    void Remove(const QString& key) override { values_.remove(key); }

private:
    bool persistent_;
    QHash<QString, QString> values_;
};

// The program's store: the keyring (QtKeychain) when one answers, with this
// run's memory behind it. Set by tests; GUI thread only.
SecretStore& ProgramSecrets();
void SetProgramSecrets(std::shared_ptr<SecretStore> store);

inline const QString ProxyPasswordKey = QStringLiteral("proxy_pass");
// The proxy password for the downloads; empty when none is kept.
QString ProxyPassword();

// An older VELKO.ini kept the proxy password in plain text: it moves into
// the store (when the store keeps nothing yet) and leaves the file.
void MovePlainProxyPassword(const QString& appDir, SecretStore& store);
