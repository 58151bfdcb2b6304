// Secrets kept for the user: the in-memory store and the move of an old
// plain proxy password out of VELKO.ini.
#include "core/ini.h"
#include "core/secret_store.h"
#include "testutil.h"
#include "unanswered_keyring.h"

#include <gtest/gtest.h>

TEST(SecretStore, MemoryStoreReadsWritesRemoves)
{
    MemorySecretStore store;
    EXPECT_FALSE(store.Persistent());
    EXPECT_FALSE(store.Read("proxy_pass").has_value());
    store.Write("proxy_pass", "s3cret");
    EXPECT_EQ(store.Read("proxy_pass").value_or(""), "s3cret");
    store.Remove("proxy_pass");
    EXPECT_FALSE(store.Read("proxy_pass").has_value());
    EXPECT_TRUE(MemorySecretStore(true).Persistent());
}

TEST(SecretStore, PlainProxyPasswordLeavesTheIniFile)
{
    struct Case {
        const char* inFile;     // nullptr: no key
        const char* kept;       // already in the store; nullptr: none
        const char* afterwards; // in the store afterwards; nullptr: none
    };
    const Case cases[] = {
        {"old-plain", nullptr, "old-plain"},
        {"old-plain", "newer", "newer"},
        {"", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TempProgramFolder app;
        const QString ini = app.path() + "/CFG/VELKO.ini";
        IniFile(ini).WriteString("Download", "proxy_user", "me");
        if (c.inFile)
            IniFile(ini).WriteString("Download", "proxy_pass", c.inFile);
        MemorySecretStore store;
        if (c.kept)
            store.Write(ProxyPasswordKey, c.kept);
        MovePlainProxyPassword(app.path(), store);
        EXPECT_FALSE(IniFile(ini).ValueExists("Download", "proxy_pass"));
        EXPECT_EQ(IniFile(ini).ReadString("Download", "proxy_user"), "me");
        if (c.inFile && *c.inFile) {
            EXPECT_FALSE(ReadWholeFile(ini).contains(c.inFile));
        }
        if (c.afterwards) {
            EXPECT_EQ(store.Read(ProxyPasswordKey).value_or("-"), c.afterwards);
        } else {
            EXPECT_FALSE(store.Read(ProxyPasswordKey).has_value());
        }
    }
}

TEST(SecretStore, PlainProxyPasswordStaysInTheFileUntilTheStoreAnswered)
{
    // A password saved in the settings before the answer took it out of the
    // file already and wins.
    for (const bool savedMeanwhile : {false, true}) {
        TempProgramFolder app;
        const QString ini = app.path() + "/CFG/VELKO.ini";
        IniFile(ini).WriteString("Download", "proxy_pass", "old-plain");
        UnansweredKeyring keyring;
        MovePlainProxyPassword(app.path(), keyring);
        EXPECT_EQ(IniFile(ini).ReadString("Download", "proxy_pass"), "old-plain");
        ASSERT_EQ(keyring.asked.size(), 1u);
        if (savedMeanwhile)
            IniFile(ini).DeleteKey("Download", "proxy_pass");
        keyring.asked.front()(std::nullopt);
        EXPECT_FALSE(IniFile(ini).ValueExists("Download", "proxy_pass"));
        EXPECT_EQ(keyring.written.value(ProxyPasswordKey, "-"), savedMeanwhile ? "-" : "old-plain");
    }
}
