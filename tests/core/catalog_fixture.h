#pragma once
// Small catalogs written by the tests: plain XML with rule values enciphered
// under the data key, saved line-enciphered into CFG of a temporary program
// folder.
#include "core/catalog_readers.h"
#include "core/cipher.h"
#include "core/messages.h"
#include "core/xmlfile.h"
#include "scripted_prompts.h"
#include "testutil.h"

#include <gtest/gtest.h>

inline const QString TestDataKey = QStringLiteral("VelkoTallimorKey");

// One rule element: <regola name="NAME">enciphered value</regola>.
inline QByteArray RuleXml(const QString& name, const QString& value, const char* element = "regola")
{
    return QByteArray("<") + element + " name=\"" + name.toUtf8() + "\">" +
           EncipherString(value, TestDataKey).toUtf8() + "</" + element + ">\n";
}

inline QByteArray InfoXml(const QString& name, const QString& value)
{
    return "<info name=\"" + name.toUtf8() + "\">" + value.toUtf8() + "</info>\n";
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx().keys.dataKey = TestDataKey;
        CatalogDates& d = ctx().catalogDates;
        d.DER = d.AVR = d.UTI = d.LNX = d.WIN = d.SOF = QStringLiteral("unset");
        ctx().prompts = prompts;
    }
    void TearDown() override { ClearTranslations(); }

    ProgramContext& ctx() { return app.Context(); }
    // What the readers told the user, and how often they asked the program to stop.
    QStringList messages() const { return prompts->Messages(); }
    int terminations() const { return int(prompts->QuitRequests().size()); }

    QString Cfg(const QString& name) const { return app.path() + "/CFG/" + name; }

    // body: everything after the declaration line.
    void WriteCatalog(const QString& name, const QByteArray& body, const QString& key = TestDataKey) const
    {
        SaveCipheredXml(Cfg(name), XmlDeclaration + "\n" + body, key);
    }

    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
};
