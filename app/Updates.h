#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>

/** The pure part of the update check: fetch, parse, trust and compare. */
namespace Okari::Updates
{
    struct HttpGetResult
    {
        std::int32_t statusCode = 0;
        juce::String body;
        bool ok = false;
    };

    struct UpdateInfo
    {
        juce::String version;
        juce::String url;
        juce::String releaseNotesUrl;
        juce::String minSupportedVersion;
        bool valid = false;
    };

    enum UpdateStatus : int
    {
        UpToDate = 0,
        UpdateAvailable = 1,
        Failed = 3
    };

    struct UpdateCheckResult
    {
        UpdateStatus status = Failed;
        UpdateInfo info;
        juce::String error;
    };

    using HttpGet = std::function<HttpGetResult (const juce::String&)>;

    struct UpdateCheckRequest
    {
        juce::String feedUrl;
        juce::String currentVersion;
        HttpGet httpGet;
    };

    /** The largest feed body read; anything longer is unreadable. */
    constexpr int maxFeedBytes = 64 * 1024;

    /** Reads a reply's body, at most maxFeedBytes + 1 bytes of it: false,
        with body empty, when it is longer (a known length is refused before
        anything is read) or is not valid UTF-8. */
    bool readFeedBody (juce::InputStream& stream, juce::String& body);

    /** The one host the feed comes from and downloads may point to (a build setting). */
    juce::String getUpdateHost();

    /** "https://" + the update host + the feed's path. */
    juce::String getFeedUrl();

    UpdateCheckResult checkForUpdate (const UpdateCheckRequest& request);

    /** A plain GET over JUCE's URL streams; reads at most maxFeedBytes + 1 bytes. */
    HttpGetResult httpGet (const juce::String& url);

    /** The feed's fields; not valid for anything but a JSON object within the
        nesting bound that the console's files have. */
    UpdateInfo parseUpdateInfo (const juce::String& text);

    /** True for an "https" address whose authority is exactly the update host
        with an optional all-digit port (no user information). */
    bool isTrustedUpdateUrl (const juce::String& url);
    bool isTrustedUpdateUrl (const juce::String& url, const juce::String& host);

    /** (major, minor, patch), each piece read like atol. */
    std::array<std::int32_t, 3> parseVersion (const juce::String& version);

    int compareVersions (const juce::String& a, const juce::String& b);
} // namespace Okari::Updates
