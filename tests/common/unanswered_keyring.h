#pragma once
#include "core/secret_store.h"

#include <QHash>
#include <vector>

// A keyring that has not answered yet, as while it waits for the user to
// unlock it: each read waits until the test answers it; writes are noted.
class UnansweredKeyring : public SecretStore {
public:
    bool Persistent() override { return true; }
    void Read(const QString&, Answer then) override { asked.push_back(std::move(then)); }
    void Write(const QString& key, const QString& value) override { written.insert(key, value); }
    void Remove(const QString& key) override { written.remove(key); }

    std::vector<Answer> asked;
    QHash<QString, QString> written;
};
