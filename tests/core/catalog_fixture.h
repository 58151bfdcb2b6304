#pragma once
// Small catalogs written by the tests: plain XML with rule values enciphered
// under the data key, saved line-enciphered into CFG of a temporary program
// folder.
#include "core/catalog_readers.h"
#include "core/cipher.h"
#include "core/globals.h"
#include "core/messages.h"
#include "core/xmlfile.h"
#include "testutil.h"

#include <gtest/gtest.h>

inline const QString TestDataKey = QStringLiteral("VelkoTallimorKey");

// One rule element: <regola name="NAME">enciphered value</regola>.
inline QByteArray RuleXml(const QString& name, const QString& value, const char* element = "regola")
{
    return QByteArray("<") + element + " name=\"" + name.toUtf8() + "\">" + EncipherString(value, TestDataKey).toUtf8()
           + "</" + element + ">\n";
}

inline QByteArray InfoXml(const QString& name, const QString& value)
{
    return "<info name=\"" + name.toUtf8() + "\">" + value.toUtf8() + "</info>\n";
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedKey_ = DataKey;
        DataKey = TestDataKey;
        CatalogDateDER = CatalogDateAVR = CatalogDateUTI = CatalogDateLNX = CatalogDateWIN = CatalogDateSOF
            = QStringLiteral("unset");
        SetCatalogUi({[this](const QString& text) { messages << text; }, [this] { ++terminations; }});
    }
    void TearDown() override
    {
        SetCatalogUi({});
        ClearTranslations();
        DataKey = savedKey_;
    }

    QString Cfg(const QString& name) const { return app.path() + "/CFG/" + name; }

    // body: everything after the declaration line.
    void WriteCatalog(const QString& name, const QByteArray& body, const QString& key = TestDataKey) const
    {
        SaveCipheredXml(Cfg(name), XmlDeclaration + "\n" + body, key);
    }

    ScopedAppDir app;
    QStringList messages;
    int terminations = 0;

private:
    QString savedKey_;
};
