#pragma once
// Format USB and Format persistence, from the checks and questions to the
// job and its result. No widgets: the user is reached through the prompts,
// the window connects the signals.
#include "core/program_context.h"
#include "core/records.h"
#include "mediatools/format.h"

#include <QObject>
#include <QPointer>
#include <optional>

// What the drive page hands to Format USB.
struct FormatRequest {
    QString ComboText;             // USBCombo's text; "USB": no drive chosen
    QString LabelText;             // LabelUSB_Edit
    std::optional<USB_info> Drive; // the record of the chosen partition
    QStringList SearchedDevices;   // the partitions of the last search
    QString MountBase = QStringLiteral("/mnt/VELKO");
};

// Why a format failed, for the report and the message ("mkfs.vfat ended with 1: ...").
QString FormatFailureText(const FormatResult& result);

class FormatController : public QObject {
    Q_OBJECT
public:
    explicit FormatController(const ProgramContext& program, QObject* parent = nullptr);
    ~FormatController() override; // waits for a running job

    // MenuUSBFormat: a mounted drive, the question, then the job. False when
    // nothing was started (no drive: "No USB ready!" and a new search; No).
    bool FormatUsb(const FormatRequest& request);
    // MenuUSBFormatPers: the file, the checks and the question, then mke2fs
    // on a worker; the result is told.
    void FormatPersistence();
    bool Running() const { return !job_.isNull() || persistenceRunning_; }

signals:
    void searchDrives();
    void reportLine(const QString& line);
    void panelText(const QString& text);
    void formatStarted();
    // The format job's final event (OnFormatEnded).
    void formatEnded(const QString& labelText, const FormatResult& result);
    void persistenceEnded(const PersistenceResult& result);

private:
    ProgramContext program_;
    QPointer<TExec> job_;
    QPointer<Job> persistence_;
    bool persistenceRunning_ = false;
};
