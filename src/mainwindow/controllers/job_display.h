#pragma once
#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <optional>

// The arithmetic of the job display, apart from the widgets.

// Colours of the status label: at rest, after a good job, after a failed one.
inline const QColor StatusRestColor(72, 93, 139);
inline const QColor StatusSuccessColor(210, 201, 109);
inline const QColor StatusFailureColor(255, 0, 0);

// A gauge position kept inside 0..max.
int ClampGauge(qint64 value, int max);
// The whole percentage of position/max, halves to even; none when max is 0.
std::optional<int> GaugePercent(int position, int max);
// "25% VELKO Tallimor 3.4.2"
QString CaptionWithPercent(int percent, const QString& windowTitle);

// The drive-space gauge after bytes were written: maximum and position in
// the units the chosen drive's gauge counts in (SetUsbGauge), and its hint.
struct DriveGauge {
    int max = 0;
    int position = 0;
    QString hint;
};
DriveGauge DriveGaugeFor(qint64 usedBytes, qint64 totalBytes);

// Elapsed time of a job as "h:mm:ss", from a monotonic clock (a job across
// midnight keeps counting up).
QString ElapsedText(qint64 elapsedMs);

// The download counters of panel 3: "done/queued", or "0" with none queued.
QString DownloadCountersText(int done, int queued);
