#pragma once
#include "core/program_context.h"
#include "dialogs/dialog_look.h"
#include "dialogs/power_off.h"

#include <memory>

class QLabel;
class QPushButton;
class QTimer;

// The countdown before the power-off that the user asked for after a job:
// ten seconds, then one power-off request; OK asks at once, "Clear" closes
// the dialog and nothing is asked. However it is reached, the request goes
// out at most once; a failure is shown through the program's prompts.
class TFormSD : public TVelkoDialog {
    Q_OBJECT
public:
    static constexpr int CountdownSeconds = 10;

    TFormSD(const ProgramContext& program, std::shared_ptr<PowerOffSeam> power, QWidget* parent = nullptr);

    // The tick of the countdown (1000 ms); tests shorten it.
    void SetTickInterval(int ms);
    int SecondsLeft() const { return secondsLeft_; }
    bool PowerOffRequested() const { return requested_; }
    QTimer* Timer() const { return timer1_; }

    void Timer1Timer();
    void BtnOkClick();
    void BtnClearClick();

    // Shows the dialog modally over owner (which takes no input meanwhile).
    static void Run(const ProgramContext& program, std::shared_ptr<PowerOffSeam> power, QWidget* owner);

protected:
    void FormShow() override;

private:
    void ShutdownSystem();
    void ShowRemaining();

    ProgramContext program_;
    std::shared_ptr<PowerOffSeam> power_;
    QLabel* labelDesc_;
    QLabel* labelTime_;
    QPushButton* btnOk_;
    QPushButton* btnClear_;
    QTimer* timer1_;
    int secondsLeft_ = CountdownSeconds;
    bool requested_ = false;
};
