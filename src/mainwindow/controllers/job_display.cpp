#include "mainwindow/controllers/job_display.h"

#include "core/usb_detect.h"
#include "core/utils.h"

#include <cmath>

int ClampGauge(qint64 value, int max)
{
    if (value < 0)
        return 0;
    return value > max ? max : static_cast<int>(value);
}

std::optional<int> GaugePercent(int position, int max)
{
    if (max == 0)
        return std::nullopt;
    return static_cast<int>(std::nearbyint(static_cast<double>(position) / max * 100.0));
}

QString CaptionWithPercent(int percent, const QString& windowTitle)
{
    return QString::number(percent) + "% " + windowTitle;
}

DriveGauge DriveGaugeFor(qint64 usedBytes, qint64 totalBytes)
{
    // The same gauge the chosen drive shows, so bytes written during a build
    // never change its scale (drives beyond 2 TB count in larger units).
    UsbDisplay d;
    SetUsbGauge(d, totalBytes, usedBytes);
    return {d.GaugeMax, d.GaugePosition, d.GaugeHint};
}

QString ElapsedText(qint64 elapsedMs)
{
    const qint64 s = qMax<qint64>(0, elapsedMs / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString DownloadCountersText(int done, int queued)
{
    return queued != 0 ? QStringLiteral("%1/%2").arg(done).arg(queued) : QStringLiteral("0");
}
