#pragma once
#include <QString>

// Whether the internet answers: one ping of a host. The host is [Settings]
// PingHost of VELKO.ini (tests point it at 127.0.0.1), else a public one.
// Blocking: run it off the window's thread.

inline const QString DefaultPingHost = QStringLiteral("www.debian.org");

QString PingHostOf(const QString& appDir);

// A reply in ping's output: a line of more than five words whose last is
// "ms"; with a limit (ms, above 0) its time word ("time=12.3") must be below it.
bool PingReplied(const QString& output, int limitMs);

// Pings host once ("-c 1", a deadline of limitMs rounded up to whole seconds,
// 10 s without a limit); with retry, a failure is tried once more.
bool PingOnline(const QString& host, int limitMs, bool retry);
