#pragma once
// How every bench reports a figure: the median of its turns with the
// smallest and largest beside it, so a noisy machine shows as a wide spread
// instead of a flattering single number; and the load the figures were taken
// under.
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

namespace bench {

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread SpreadOf(QList<double> v)
{
    Spread s;
    if (v.isEmpty())
        return s;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

// "1.23 [1.10-1.40]"
inline QByteArray Show(const QList<double>& v, int decimals = 2)
{
    const Spread s = SpreadOf(v);
    return QStringLiteral("%1 [%2-%3]")
        .arg(s.median, 0, 'f', decimals)
        .arg(s.min, 0, 'f', decimals)
        .arg(s.max, 0, 'f', decimals)
        .toUtf8();
}

// The first three fields of /proc/loadavg.
inline QByteArray LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.mid(0, 3).join(' ');
}

// User + system seconds of every child this process has waited for, their
// own waited-for children included: the difference around one run is that
// run's CPU time.
inline double WaitedChildrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Milliseconds of one call.
inline double TimeMs(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// Contenders measured in turns, the order moving on each turn, so a drift
// of the machine's speed falls on all of them alike. Returns each
// contender's times in milliseconds.
inline QList<QList<double>> TakeTurns(int turns, const QList<std::function<void()>>& contenders)
{
    QList<QList<double>> ms(contenders.size());
    for (int t = 0; t < turns; ++t)
        for (qsizetype k = 0; k < contenders.size(); ++k) {
            const qsizetype c = (t + k) % contenders.size();
            ms[c] << TimeMs(contenders[c]);
        }
    return ms;
}

// Pair by pair: a[i] / b[i].
inline QList<double> Ratios(const QList<double>& a, const QList<double>& b)
{
    QList<double> r;
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i)
        r << a[i] / qMax(b[i], 1e-9);
    return r;
}

} // namespace bench
