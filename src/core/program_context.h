#pragma once
#include "core/machine_seams.h"
#include "core/password_holder.h"
#include "core/ui_prompts.h"

#include <QString>
#include <memory>

class JobRunner;

// The fixed keys of CFG/keys.ini, read once at start-up.
struct ProgramKeys {
    QString namesKey;    // NamesKey
    QString dataKey;     // DecipherString(DataKeyStored, NamesKey)
    QString grubCodKey;  // GrubCodKey
    QString velkoCodKey; // VelkoCodKey
    QString tivanelKey;  // TivanelKey (empty: the data key serves)
};

// Dates ("YYYY-MM-DD hh.nn") of the catalogs read, as the readers found them.
struct CatalogDates {
    QString DER, AVR, UTI, LNX, WIN, SOF;
};

// The endpoint entries of CFG/QEB.xml.
struct CatalogEndpoints {
    QString bannerUrl, homePageUrl, versionFileUrl, changelogUrl, downloadPageUrl, contactUrl, catalogRelease;
    // The update service, the guides, the social pages and the mail address
    // (empty: none configured).
    QString updateUrl, howToUrl, faqUrl, facebookUrl, twitterUrl, linkedinUrl, mailUrl;
};

// What the program knows about itself, built once at start-up and handed to
// whatever needs it. The window owns one and updates the catalog parts on the
// GUI thread; a worker gets a copy when it is made, so nothing it reads
// changes under it. The password holder and the prompts are shared.
struct ProgramContext {
    QString appDir;   // program folder, no trailing separator
    QString sevenZip; // the 7z to run
    ProgramKeys keys;
    CatalogDates catalogDates;
    CatalogEndpoints endpoints;
    std::shared_ptr<UiPrompts> prompts;
    std::shared_ptr<PasswordHolder> password;
    // Runs every job of the program on threads of its own.
    std::shared_ptr<JobRunner> jobs;
    // The machine as the program sees it, shared like the prompts.
    std::shared_ptr<MachineSeams> machine;

    // Never null: the logging prompts stand in when none were installed.
    UiPrompts& Prompts() const;
    // Never null either: a context without a holder gets an empty one.
    PasswordHolder& Password() const;
    // Never null: a context without a runner shares one of the process.
    JobRunner& Jobs() const;
    // Never null: a context without its own sees the real machine.
    const MachineSeams& Machine() const;
    QString CfgPath(const QString& name) const { return appDir + "/CFG/" + name; }
};

// The context of a program folder: keys read from its CFG/keys.ini, its 7z
// (the one beside the program, else the system's), a fresh password holder,
// the prompts given (logging ones when null), the real machine.
ProgramContext MakeProgramContext(const QString& appDir, std::shared_ptr<UiPrompts> prompts = {});
