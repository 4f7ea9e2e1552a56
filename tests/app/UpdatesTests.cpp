/*
 * Exercises the update check without a network: version parsing and comparison, the rule for
 * accepted addresses, feed parsing and the outcome of a whole check. check() passes the feed
 * address, a current version and a fake fetch to checkForUpdate. serve() answers with text already
 * in memory, while serveStream() sends a stream through readFeedBody first, which brings in the
 * limits on raw bytes. Expected addresses are built from getUpdateHost(), so the tests do not
 * depend on which host is configured.
 */
#include "app/Updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace Okari::Updates;

namespace
{
    const juce::String host = getUpdateHost();

    // Captures its arguments by copy, so the returned function can be kept and called later. With
    // ok false it drops status and body, the way a request without any response looks.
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

    // The default current version, 1.0.0, is the one the version numbers in the tables below are
    // measured against.
    UpdateCheckResult check (HttpGet get, const juce::String& current = "1.0.0")
    {
        return checkForUpdate ({ getFeedUrl(), current, std::move (get) });
    }

    // Pastes its arguments in without escaping, so they must not contain quotes or backslashes.
    // The extra member "other" is there to show that unknown entries do no harm.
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
    // The text is split at the dots, and each of the first three pieces gives its leading integer,
    // or 0 if it has none. In "-1.2x.+3" the pieces "-1", "2x" and "+3" give -1, 2 and 3; in
    // "1..2" the empty middle piece gives 0. A fourth piece is ignored.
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
    // Pieces compare as numbers, not as text: "1.10.0" is above "1.9.0" because 10 > 9, though the
    // character '1' sorts before '9'. Missing pieces count as 0, so "1.0" equals "1.0.0", and
    // "beta" is 0.0.0 and thus below "0.0.1".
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
    // Accepted are https addresses whose host equals the update host as a whole, in any letter
    // case, with an optional port made of digits. User information and backslashes are refused,
    // since programs differ in where they think the host ends: many browsers read a backslash as a
    // slash. The host followed by ".example" starts correctly but names another machine, so
    // comparing the beginning would not be enough.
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

    // The second argument replaces the default host. Case and a port of its own do not matter here
    // either, and an empty host matches nothing.
    EXPECT_TRUE (isTrustedUpdateUrl ("https://Example.ORG:8443/x", "example.org"));
    EXPECT_FALSE (isTrustedUpdateUrl ("https://example.org/x", ""));
}

TEST (Updates, ParseUpdateInfo)
{
    // 0xfeff is the byte-order mark, which some editors and servers put before the text; it must
    // be skipped before the JSON is parsed.
    auto const info = parseUpdateInfo (juce::String::charToString (0xfeff) + feed ("1.2.0", "https://" + host + "/r"));
    EXPECT_TRUE (info.valid);
    EXPECT_EQ (info.version, "1.2.0");
    EXPECT_EQ (info.url, "https://" + host + "/r");
    EXPECT_EQ (info.releaseNotesUrl, "n");
    EXPECT_EQ (info.minSupportedVersion, "0.1");

    // A version written as a JSON number is taken as its text. The lines after it show what makes
    // a feed invalid: a missing url, a missing version, or a root that is not an object.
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
    // Fills the feed up to exactly size bytes with trailing spaces, which JSON allows, so the two
    // bodies below differ in nothing but length. size must not be smaller than the feed itself.
    auto padded = [&] (int size)
    {
        auto body = feed ("1.0.1", good);
        return body + juce::String::repeatedString (" ", size - (int)body.getNumBytesAsUTF8());
    };

    // The bound is inclusive: a body of exactly maxFeedBytes is still read, one byte more is
    // refused.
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
    // The empty result makes the check fail, which does not matter here; the test is about the
    // address handed to the fetch.
    EXPECT_EQ (asked, getFeedUrl());
}

namespace
{
    /** A reply of any length made up as it is read, with or without its
        length announced; counts what was read. */
    class EndlessReply : public juce::InputStream
    {
    public:
        EndlessReply (juce::int64 length, bool announced)
            : length (length)
            , announced (announced)
        {
        }

        // -1 is the framework's way to say that the length is unknown, so a reader cannot refuse
        // the reply in advance and has to count as it reads.
        juce::int64 getTotalLength() override { return announced ? length : -1; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }
        // Seeking is refused, so position grows only through read and stays a true count of the
        // bytes handed out.
        bool setPosition (juce::int64) override { return false; }

        int read (void* destination, int maxBytes) override
        {
            // The minimum is taken in 64 bits, as the remaining length may exceed an int. Count is
            // kept from going below 0, because a negative value cast to size_t would make memset
            // write far past the buffer.
            auto const count = (int)std::min<juce::int64> (maxBytes, length - position);
            std::memset (destination, '[', (size_t)std::max (count, 0));
            position += std::max (count, 0);
            return std::max (count, 0);
        }

        juce::int64 position = 0;

    private:
        juce::int64 length;
        bool announced;
    };

    // Holds a reference, so the stream must outlive the returned function. The result of
    // readFeedBody is not passed on; a refusal reaches the check only through what is left in
    // r.body.
    HttpGet serveStream (juce::InputStream& stream)
    {
        return [&stream] (const juce::String&)
        {
            HttpGetResult r;
            r.ok = true;
            r.statusCode = 200;
            readFeedBody (stream, r.body);
            return r;
        };
    }
} // namespace

// A reply of 300 MB is refused after one byte past the bound, or before any
// byte when its length is announced; nothing of it is kept.
TEST (Updates, AnOversizedReplyIsRefusedWithoutReadingItWhole)
{
    for (bool const announced : { false, true })
    {
        SCOPED_TRACE (announced ? "length announced" : "length unknown");
        EndlessReply reply (300ll * 1024 * 1024, announced);
        auto const result = check (serveStream (reply));

        EXPECT_EQ (result.status, Failed);
        EXPECT_EQ (result.error, "Update information was unreadable.");
        EXPECT_LE (reply.position, (juce::int64)maxFeedBytes + 1);
        // Compares two truths: with an announced length nothing may have been read, and with an
        // unknown length something must have been.
        EXPECT_EQ (reply.position == 0, announced);
    }

    // Ten opening brackets are not valid JSON, yet they are read successfully: readFeedBody judges
    // the bytes and leaves the syntax to the parser.
    EndlessReply small (10, false);
    juce::String body;
    EXPECT_TRUE (readFeedBody (small, body));
    EXPECT_EQ (body, juce::String::repeatedString ("[", 10));
}

// The framework's parser recurses once per level: a reply within the size
// bound but nested thousands deep used to end the process on the stack.
TEST (Updates, ADeeplyNestedReplyIsUnreadable)
{
    auto const good = "https://" + host + "/d";

    for (int const depth : { 30000, 200000 })
    {
        SCOPED_TRACE (depth);
        // The nesting sits in an entry the check has no use for, beside a valid version and url,
        // so only the depth can be the reason for the failure. A depth of 30000 adds 60000
        // brackets.
        auto const body = "{\"version\": \"1.0.1\", \"url\": \"" + good + "\", \"x\": " + juce::String::repeatedString ("[", depth)
                          + juce::String::repeatedString ("]", depth) + "}";
        auto const result = check (serve (200, body));
        EXPECT_EQ (result.status, Failed);
        EXPECT_EQ (result.error, "Update information was unreadable.");
        // Called directly as well, so that the depth limit is shown to belong to the parsing and
        // not just to the check around it.
        EXPECT_FALSE (parseUpdateInfo (body).valid);
    }

    // A few levels inside the feed are fine.
    EXPECT_TRUE (parseUpdateInfo ("{\"version\": \"1.0.1\", \"url\": \"" + good + "\", \"x\": [[{\"y\": [1]}]]}").valid);
}

TEST (Updates, AReplyThatIsNotUtf8IsUnreadable)
{
    auto const good = "https://" + host + "/d";
    auto const feedText = feed ("1.0.1", good).toStdString();

    struct Case
    {
        const char* name;
        std::string bytes;
        UpdateStatus status;
    };
    // Each broken row damages a feed that is otherwise good. 0x80 continues a sequence that never
    // began; 0xe9 opens a three-byte sequence but a quote follows; 0xc0 0xaf spells '/' in two
    // bytes where one is required; 0xe2 0x82 lacks its third byte. The NUL is made with
    // std::string (1, '\0'), since a plain literal would end at it.
    const Case cases[] = {
        { "valid", feedText, UpdateAvailable },
        { "byte-order mark", "\xef\xbb\xbf" + feedText, UpdateAvailable },
        { "stray continuation byte", feedText.substr (0, 5) + "\x80" + feedText.substr (5), Failed },
        { "Latin-1 byte", "{\"version\": \"1.0.1\", \"url\": \"" + good.toStdString() + "/caf\xe9\"}", Failed },
        { "overlong form", "{\"version\": \"1.0.1\", \"url\": \"" + good.toStdString() + "/\xc0\xaf\"}", Failed },
        { "cut sequence", feedText + "\xe2\x82", Failed },
        { "NUL byte", feedText.substr (0, 3) + std::string (1, '\0') + feedText.substr (3), Failed },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The size is passed explicitly so that the NUL row is not cut short. The stream does not
        // copy the data (false), which is fine as c.bytes outlives it.
        juce::MemoryInputStream reply (c.bytes.data(), c.bytes.size(), false);
        auto const result = check (serveStream (reply));
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.error, c.status == Failed ? "Update information was unreadable." : "");
    }
}
