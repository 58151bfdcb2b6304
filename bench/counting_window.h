#pragma once
// Stands in for the main window in the benches: every job event is bound
// with CreateTh::BindEvents, as the window binds them, and counted.
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>

// Stands in for the main window: counts the calls of each handler.
class CountingWindow : public QObject {
public:
    QMap<QString, qint64> calls;
    qint64 all = 0;
    QElapsedTimer clock;
    qint64 finalAtMs = -1;
    bool success = false;
    void Note(const char* what)
    {
        ++calls[QString::fromLatin1(what)];
        ++all;
    }
    void SetStatusText(const QString&) { Note("status"); }
    void SetStatusPanelText(const QString&, int) { Note("panel"); }
    void AddReportLine(const QString&) { Note("report"); }
    void SetItemProgress(int) { Note("item"); }
    void SetItemMax(int) { Note("itemmax"); }
    void SetTotalProgress(int) { Note("total"); }
    void SetTotalMax(int) { Note("totalmax"); }
    void OnUsbBuilt(bool) { Note("final"); finalAtMs = clock.elapsed(); }
    void OnIsoBuilt(const QString&) { Note("final"); finalAtMs = clock.elapsed(); }
    void OnExtractError() { Note("final"); finalAtMs = clock.elapsed(); }
    void OnUsbBytesWritten(qint64) { Note("direct"); }
    void OnJobStarted() { Note("jobstart"); }
    void OnJobStopped(bool ok) { Note("jobstop"); success = ok; }
    void AskSudoPassword() { Note("password"); }
    void EnableUSBMenu() { Note("usbmenu"); }
};

