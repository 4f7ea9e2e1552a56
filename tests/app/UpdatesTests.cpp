#include "app/Updates.h"

#include <gtest/gtest.h>

using namespace Okari::Updates;

namespace
{
    const juce::String host = getUpdateHost();

    HttpGet serve (int status, const juce::String& body, bool ok = true)
    {
        return [=] (const juce::String&)
        {
            HttpGetResult r;
            r.ok = ok;
            r.statusCode = ok ? status : 0;
            r.body = ok ? body : juce::String();
            return r;
        };
    }

    UpdateCheckResult check (HttpGet get, const juce::String& current = "1.0.0")
    {
        return checkForUpdate ({ getFeedUrl(), current, std::move (get) });
    }

    juce::String feed (const juce::String& version, const juce::String& url)
    {
        return "{\"version\": \"" + version + "\", \"url\": \"" + url + "\", \"releaseNotesUrl\": \"n\", \"minSupportedVersion\": \"0.1\", \"other\": 1}";
    }
} // namespace

TEST (Updates, HostIsReservedByDefaultAndTheFeedUsesHttps)
{
    EXPECT_FALSE (host.isEmpty());
    EXPECT_EQ (getFeedUrl(), "https://" + host + "/okari/updates/stable.json");
}

TEST (Updates, ParseVersionTable)
{
    struct Case
    {
        const char* text;
        std::array<std::int32_t, 3> parts;
    };
    const Case cases[] = {
        { "1.2.3", { 1, 2, 3 } },
        { "1..2", { 1, 0, 2 } },
        { "beta.2", { 0, 2, 0 } },
        { " 3.4.5", { 3, 4, 5 } },
        { "1.0.0.7", { 1, 0, 0 } },
        { "", { 0, 0, 0 } },
        { "2", { 2, 0, 0 } },
        { "1.1", { 1, 1, 0 } },
        { "-1.2x.+3", { -1, 2, 3 } },
        { "10.20.30", { 10, 20, 30 } },
    };

    for (auto const& c : cases)
        EXPECT_EQ (parseVersion (c.text), c.parts) << "'" << c.text << "'";
}

TEST (Updates, CompareVersionsTable)
{
    struct Case
    {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        { "1.0.1", "1.0.0", 1 },
        { "1.1", "1.0.0", 1 },
        { "2", "1.0.0", 1 },
        { "0.9.9", "1.0.0", -1 },
        { "1.0.0", "1.0.0", 0 },
        { "1.0.0.7", "1.0.0", 0 },
        { "1.0", "1.0.0", 0 },
        { "1.10.0", "1.9.0", 1 },
        { "", "0.0.0", 0 },
        { "1.0.0", "1.0.1", -1 },
        { "beta", "0.0.1", -1 },
    };

    for (auto const& c : cases)
        EXPECT_EQ (compareVersions (c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST (Updates, TrustRuleTable)
{
    struct Case
    {
        juce::String url;
        bool trusted;
    };
    const Case cases[] = {
        { "https://" + host + "/download", true },
        { "https://" + host, true },
        { "HTTPS://" + host.toUpperCase() + "/Download", true },
        { "https://" + host + ":443/download", true },
        { "https://" + host + "?page=1", true },
        { "https://" + host + ":x@elsewhere.example/", false }, // getDomain would stop at ':'
        { "https://" + host + ":/download", false },
        { "https://" + host + ":44a3/download", false },
        { "https://downloads." + host + "/", false },
        { "https://" + host + ".example/", false },
        { "https://elsewhere.example/" + host, false },
        { "http://" + host + "/download", false },
        { "ftp://" + host + "/download", false },
        { "https://user@" + host + "/download", false },
        { "https://user:pw@" + host + "/download", false },
        { "https://" + host + "\\@elsewhere.example/", false },
        { "https://elsewhere.example\\" + host + "/", false },
        { "https:///" + host + "/", false },
        { "https://", false },
        { "", false },
    };

    for (auto const& c : cases)
        EXPECT_EQ (isTrustedUpdateUrl (c.url), c.trusted) << c.url;

    EXPECT_TRUE (isTrustedUpdateUrl ("https://Example.ORG:8443/x", "example.org"));
    EXPECT_FALSE (isTrustedUpdateUrl ("https://example.org/x", ""));
}

TEST (Updates, ParseUpdateInfo)
{
    auto const info = parseUpdateInfo (juce::String::charToString (0xfeff) + feed ("1.2.0", "https://" + host + "/r"));
    EXPECT_TRUE (info.valid);
    EXPECT_EQ (info.version, "1.2.0");
    EXPECT_EQ (info.url, "https://" + host + "/r");
    EXPECT_EQ (info.releaseNotesUrl, "n");
    EXPECT_EQ (info.minSupportedVersion, "0.1");

    EXPECT_EQ (parseUpdateInfo ("{\"version\": 2, \"url\": \"u\"}").version, "2");
    EXPECT_FALSE (parseUpdateInfo ("{\"version\": \"2\"}").valid);
    EXPECT_FALSE (parseUpdateInfo ("{\"url\": \"u\"}").valid);
    EXPECT_FALSE (parseUpdateInfo ("[1, 2]").valid);
    EXPECT_FALSE (parseUpdateInfo ("not json").valid);
    EXPECT_FALSE (parseUpdateInfo ("").valid);
}

TEST (Updates, CheckOutcomes)
{
    auto const good = "https://" + host + "/okari/download";

    struct Case
    {
        const char* name;
        HttpGet get;
        UpdateStatus status;
        const char* error;
    };
    const Case cases[] = {
        { "newer", serve (200, feed ("1.0.1", good)), UpdateAvailable, "" },
        { "newer minor", serve (200, feed ("1.1", good)), UpdateAvailable, "" },
        { "newer major", serve (200, feed ("2", good)), UpdateAvailable, "" },
        { "same", serve (200, feed ("1.0.0", good)), UpToDate, "" },
        { "older", serve (200, feed ("0.9.9", good)), UpToDate, "" },
        { "fourth piece", serve (200, feed ("1.0.0.7", good)), UpToDate, "" },
        { "byte-order mark", serve (200, juce::String::charToString (0xfeff) + feed ("1.0.1", good)), UpdateAvailable, "" },
        { "no connection", serve (0, {}, false), Failed, "Could not reach the update server." },
        { "404", serve (404, feed ("1.0.1", good)), Failed, "Could not reach the update server." },
        { "500", serve (500, {}), Failed, "Could not reach the update server." },
        { "no url", serve (200, "{\"version\": \"1.0.1\"}"), Failed, "Update information was unreadable." },
        { "not json", serve (200, "<html>"), Failed, "Update information was unreadable." },
        { "http url", serve (200, feed ("1.0.1", "http://" + host + "/d")), Failed, "Update location was not trusted." },
        { "other host", serve (200, feed ("1.0.1", "https://elsewhere.example/d")), Failed, "Update location was not trusted." },
        { "user information", serve (200, feed ("1.0.1", "https://me@" + host + "/d")), Failed, "Update location was not trusted." },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto const result = check (c.get);
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.info.valid, c.status != Failed); // untrusted info is not kept
    }

    auto const available = check (serve (200, feed ("1.0.1", good)));
    EXPECT_EQ (available.info.version, "1.0.1");
    EXPECT_EQ (available.info.url, good);
}

TEST (Updates, BodyOverTheLimitIsUnreadable)
{
    auto const good = "https://" + host + "/d";
    auto padded = [&] (int size)
    {
        auto body = feed ("1.0.1", good);
        return body + juce::String::repeatedString (" ", size - (int)body.getNumBytesAsUTF8());
    };

    EXPECT_EQ (check (serve (200, padded (maxFeedBytes))).status, UpdateAvailable);

    auto const over = check (serve (200, padded (maxFeedBytes + 1)));
    EXPECT_EQ (over.status, Failed);
    EXPECT_EQ (over.error, "Update information was unreadable.");
}

TEST (Updates, FetchesTheFeedAddress)
{
    juce::String asked;
    check ([&asked] (const juce::String& url)
           {
               asked = url;
               return HttpGetResult(); });
    EXPECT_EQ (asked, getFeedUrl());
}
