#pragma once
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Secrets the user asks the program to keep (the proxy password): in the
// desktop's keyring when there is one, else in memory for this run only.
// Never in VELKO.ini, a log or a command line.
//
// A keyring may take its time (it can ask the user to unlock it), so a read
// answers through a callback on the caller's thread and nobody waits for it;
// writes and removals go their way without an answer.
class SecretStore {
public:
    using Answer = std::function<void(std::optional<QString>)>;

    virtual ~SecretStore() = default;
    // Whether what is written outlives this run; known by the time a read
    // has answered.
    virtual bool Persistent() = 0;
    // Calls back with the secret, or nothing when none is kept; at once or
    // later, never from another thread.
    virtual void Read(const QString& key, Answer then) = 0;
    virtual void Write(const QString& key, const QString& value) = 0;
    virtual void Remove(const QString& key) = 0;
};

// Kept in memory; persistent only in name (tests stand it in for a keyring).
// It answers at once.
class MemorySecretStore : public SecretStore {
public:
    explicit MemorySecretStore(bool persistent = false) : persistent_(persistent) {}
    bool Persistent() override { return persistent_; }
    void Read(const QString& key, Answer then) override { then(Read(key)); }
    std::optional<QString> Read(const QString& key) const;
    void Write(const QString& key, const QString& value) override { values_.insert(key, value); }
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
// Calls back with the proxy password for the downloads; empty when none is
// kept.
void ProxyPassword(std::function<void(const QString&)> then);

// An older VELKO.ini kept the proxy password in plain text: it moves into
// the store (when the store keeps nothing yet) and leaves the file.
void MovePlainProxyPassword(const QString& appDir, SecretStore& store);
