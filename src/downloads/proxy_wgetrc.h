#pragma once
#include <QString>
#include <memory>

class ProcessRunner;

// A private wgetrc naming the proxy account (mode 0600 in the temp folder):
// its path for WGETRC; removed when the object goes.
class ProxyWgetrc {
public:
    ProxyWgetrc(const QString& user, const QString& password);
    ~ProxyWgetrc();
    ProxyWgetrc(const ProxyWgetrc&) = delete;
    ProxyWgetrc& operator=(const ProxyWgetrc&) = delete;
    QString Path() const { return path_; }

private:
    QString path_;
};

// Points wget at a private wgetrc holding the proxy account when there is
// one (user not empty); the returned object keeps the file for the run.
// The password never goes on wget's command line.
std::unique_ptr<ProxyWgetrc> UseProxyAccount(ProcessRunner& wget, const QString& user, const QString& password);
