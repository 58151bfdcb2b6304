#pragma once
// The File menu's housekeeping: the ISO folder, an image's integrity test
// (7z on a worker), select and deselect all, saved selection lists, old
// images, logs and temporary files, and the reset of the settings. The
// digest items and the report items are wired elsewhere.
#include "core/job.h"
#include "core/messages.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QThread;
class SelfTestRunner;
class TFormMain;
struct SelfTestReport;
struct SelfTestResult;

inline constexpr ResString rsfilewhole{"rsfilewhole", "File %s correct"};
inline constexpr ResString rsdeloldimage{"rsdeloldimage", "old images deleted"};
inline constexpr ResString rsnooldimage{"rsnooldimage", "no old images founded"};
inline constexpr ResString rsdeloldlog{"rsdeloldlog", "old logs deleted"};
inline constexpr ResString rsdeltempfile{"rsdeltempfile", "temp files deleted"};
inline constexpr ResString rssaveselected{"rssaveselected", "Save Selected Images"};
inline constexpr ResString rsresetset{"rsresetset", "settings reseted"};
inline constexpr ResString rsdeltempask{"rsdeltempask",
                                        "Everything inside the temporary folder %s will be deleted. Go on?"};
inline constexpr ResString rsdeltempbusy{"rsdeltempbusy",
                                         "The temporary files cannot be deleted while a job or a download runs."};
inline constexpr ResString rscheckcmcok{"rscheckcmcok", "Test files operations went well"};
inline constexpr ResString rscheckcmcko{"rscheckcmcko", "Test files operations went wrong"};
inline constexpr ResString rscheckusbok{"rscheckusbok", "Test operations on USB went well"};
inline constexpr ResString rscheckusbko{"rscheckusbko", "Test operations on USB went wrong"};
inline constexpr ResString rsdeltempleft{"rsdeltempleft", "The temporary folder was not emptied: %s"};

class TFileMenu : public QObject {
    Q_OBJECT
public:
    explicit TFileMenu(TFormMain& form);
    ~TFileMenu() override;
    // Connects the items (and the ISO folder tool image).
    void Wire();

    void MenuFileOpenISOClick();
    void MenuFileISOIntegrityClick();
    void MenuFileSelectAllClick();
    void MenuFileDeselectClick();
    void MenuFileChooseISOClick();
    void MenuFileDeleteOLDImClick();
    void MenuFileDeleteLogClick();
    void MenuFileDeleteTempClick();
    void MenuFileSaveListClick();
    void MenuFileLoadListClick();
    void MenuFileResetClick();
    // "Check elementary actions": the self-tests on the shared runner's
    // thread, every one made and reported (USB and syslinux only with a
    // drive); the Status label gives the verdict at the end.
    void MenuFileCheckFunctClick();
    SelfTestRunner& SelfTests() const { return *selfTests_; }

    // The integrity test runs on a worker; the window goes on meanwhile.
    bool IntegrityRunning() const { return !integrity_.isNull(); }

signals:
    // The integrity test's end, after its message: whether 7z found the image whole.
    void integrityChecked(const QString& path, bool whole);
    // The self-tests ended; ok: "Verification successful!!".
    void checksFinished(bool ok);

private:
    QString Cfg(const QString& name) const;
    QString ListFolder() const;
    void RememberListFolder(const QString& path);
    void UncheckAllLists();
    void ClearSelection();
    void EndRepeatCopy();
    void Panel1(const QString& text);
    void CheckLine(const QString& text);
    void OnTestFinished(const SelfTestResult& result);
    void OnChecksFinished(const SelfTestReport& report);

    TFormMain& form_;
    QPointer<Job> integrity_;
    SelfTestRunner* selfTests_ = nullptr;
};
