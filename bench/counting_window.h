#pragma once
// Stands in for the main window in the benches: every job event is bound
// with CreateTh::BindEvents, as the window binds them, and counted.
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <cstdio>
#include <cstdlib>

// Stands in for the main window: counts the calls of each handler.
class CountingWindow : public QObject {
public:
    QMap<QString, qint64> calls;
    qint64 all = 0;
    QElapsedTimer clock;
    qint64 finalAtMs = -1;
    bool success = false;
    // VELKO_BENCH_TRACE=1: every text event goes to stderr with the time
    // since the clock started, to see where a job spends its time.
    bool trace = qEnvironmentVariableIsSet("VELKO_BENCH_TRACE");
    void Note(const char* what, const QString& text = {})
    {
        ++calls[QString::fromLatin1(what)];
        ++all;
        if (trace && !text.isEmpty())
            fprintf(stderr, "%8.1f ms %-6s %s\n", clock.nsecsElapsed() / 1e6, what,
                    qPrintable(text.left(120).simplified()));
    }
    void SetStatusText(const QString& t) { Note("status", t); }
    void SetStatusPanelText(const QString& t, int) { Note("panel", t); }
    void AddReportLine(const QString& t) { Note("report", t); }
    void SetItemProgress(int) { Note("item"); }
    void SetItemMax(int) { Note("itemmax"); }
    void SetTotalProgress(int) { Note("total"); }
    void SetTotalMax(int) { Note("totalmax"); }
    void OnUsbBuilt(bool)
    {
        Note("final", QStringLiteral("done"));
        finalAtMs = clock.elapsed();
    }
    void OnIsoBuilt(const QString&)
    {
        Note("final");
        finalAtMs = clock.elapsed();
    }
    void OnExtractError()
    {
        Note("final");
        finalAtMs = clock.elapsed();
    }
    void OnUsbBytesWritten(qint64) { Note("direct"); }
    void OnJobStarted() { Note("jobstart"); }
    void OnJobStopped(bool ok)
    {
        Note("jobstop");
        success = ok;
    }
    void AskSudoPassword() { Note("password"); }
    void EnableUSBMenu() { Note("usbmenu"); }
};
