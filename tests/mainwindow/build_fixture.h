#pragma once
// Quick stand-ins for a build controller under test: checks that pass (or
// fail as the test says) and job steps that do nothing but the content step
// the test gives; each started job's description is kept.
#include "builder/createTh.h"
#include "mainwindow/controllers/build_controller.h"
#include "testutil.h"

#include <QList>
#include <functional>
#include <mutex>

struct QuickChecks {
    bool syslinuxOk = true, tempOk = true, usbOk = true, genisoOk = true;
    // "syslinux <device> <uuid>", "temp", "usb <mount>", "genisoimage"; the
    // checks run beside each other, so in no set order.
    QStringList run;
    std::mutex m;
    bool Ran(const QString& check, bool ok)
    {
        const std::lock_guard lock(m);
        run << check;
        return ok;
    }
};

inline void UseQuickChecks(BuildController& ctl, QuickChecks& c)
{
    // They run on the self-tests' threads; the test reads c.run after the
    // checks' end has come back to the GUI thread.
    SelfTestChecks& checks = ctl.SelfTests().Checks;
    checks.Syslinux = [&c](const SelfTestJob& j, const selftests::SelfTestUi&) {
        return c.Ran("syslinux " + j.target.Device + " " + j.target.Uuid, c.syslinuxOk);
    };
    checks.TempFolderOps = [&c](const SelfTestJob&, const selftests::SelfTestUi&) { return c.Ran("temp", c.tempOk); };
    checks.UsbFileOps = [&c](const SelfTestJob& j, const selftests::SelfTestUi&) {
        return c.Ran("usb " + j.mountPoint, c.usbOk);
    };
    checks.Genisoimage = [&c](const SelfTestJob&, const selftests::SelfTestUi&) {
        return c.Ran("genisoimage", c.genisoOk);
    };
}

// Every job the controller starts is recorded in jobs and runs content as
// its content step; the other steps succeed at once, the ISO step writes a
// small file.
inline void UseQuickSteps(BuildController& ctl, QList<CreateJob>& jobs, std::function<bool(CreateTh&)> content)
{
    ctl.PrepareJob = [&jobs, content](CreateTh& j) {
        CreateJob seen;
        static_cast<RuleJobFields&>(seen) = j;
        static_cast<BuildTarget&>(seen) = j;
        jobs << seen;
        CreateTh::Steps s;
        s.BuildContent = content;
        for (auto* step : {&s.CopyUsefulSoftware, &s.CopyExtraFiles, &s.UpdateSoftwareXml, &s.BuildSyslinuxMenu,
                           &s.BuildEfiMenu, &s.MakeUsbBootable})
            *step = [](CreateTh&) { return true; };
        s.BuildIsoImage = [](CreateTh& job) {
            WriteWholeFile(job.IsoFile, "an image");
            return true;
        };
        j.JobSteps = s;
    };
}
