#pragma once
// The program's own steps of a build job: the content build, useful
// software, Extra files, drive record, syslinux and GRUB2 menus, bootable
// drive and ISO image, handed to CreateTh::JobSteps. The starters (create
// USB, create ISO, repeat copy) call UseProgramBuildSteps after filling the
// job and before starting it.
#include "bootmenu/menu_common.h"
#include "builder/build_steps.h"
#include "builder/createTh.h"
#include "core/appversion.h"

#include <functional>

struct BuildJobSetup {
    // The catalog lists the menus look entries up in; DER also serves the
    // content build and the drive record (base entries).
    MenuCatalogs Catalogs;
    // LoadUsbParameters on the GUI thread (USB jobs, once per entry); may be empty.
    std::function<void()> RefreshDrive;
};

// The events of a job as step callbacks (they go through the job's
// trampolines, so they reach the GUI thread in order, gauges coalesced).
StepEvents StepEventsOf(RuleContext& job);

// The program version as the menus and the update exchange give it: the
// four-part version without its build number ("3.4.2.17" gives "3.4.2").
QString GetVersionString(const QString& fullVersion = VersionText());

void UseProgramBuildSteps(CreateTh& job, const BuildJobSetup& setup);
