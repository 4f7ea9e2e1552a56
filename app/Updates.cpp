/*
 * Fetches a JSON feed over HTTPS and decides whether it offers a newer version. checkForUpdate
 * drives the steps in a fixed order: fetch, size limit, parse, address check, version comparison.
 * The first step that fails ends the check with an error text. The functions here share no mutable
 * state, and the fetch arrives in the request, so the decision logic can run without a network.
 */
#include "app/Updates.h"

#include "model/BoundedFileReader.h"

#include <cstdlib>

#ifndef OKARI_UPDATE_HOST
// Applies when the build defines no host. The feed address and the download address check both use
// this value, so they change together.
# define OKARI_UPDATE_HOST "updates.okari.invalid"
#endif

namespace Okari::Updates
{
    namespace
    {
        const char* const unreachable = "Could not reach the update server.";
        const char* const unreadable = "Update information was unreadable.";
        const char* const untrusted = "Update location was not trusted.";
    } // namespace

    juce::String getUpdateHost()
    {
        return OKARI_UPDATE_HOST;
    }

    juce::String getFeedUrl()
    {
        return "https://" + getUpdateHost() + "/okari/updates/stable.json";
    }

    UpdateCheckResult checkForUpdate (const UpdateCheckRequest& request)
    {
        // Starts out as Failed, so the early returns below need to set just the error text.
        UpdateCheckResult result;
        // A request without a fetch function gets a default reply, whose ok is false, and so ends
        // as unreachable.
        auto const response = request.httpGet != nullptr ? request.httpGet (request.feedUrl) : HttpGetResult();

        if (! response.ok || response.statusCode != 200)
        {
            result.error = unreachable;
            return result;
        }

        // A feed is a few hundred bytes: a huge body is not one.
        if (response.body.getNumBytesAsUTF8() > (size_t)maxFeedBytes)
        {
            // httpGet already refuses such bodies; this limit also covers other fetch functions
            // passed in the request.
            result.error = unreadable;
            return result;
        }

        auto info = parseUpdateInfo (response.body);

        if (! info.valid)
        {
            result.error = unreadable;
            return result;
        }

        // Comes before the version comparison, so a foreign address fails the check even when the
        // feed's version is not newer.
        if (! isTrustedUpdateUrl (info.url))
        {
            result.error = untrusted;
            return result;
        }

        // An older feed version also counts as up to date: feed 1.9.0 against current 1.10.0
        // compares as -1.
        result.status = compareVersions (info.version, request.currentVersion) == 1 ? UpdateAvailable : UpToDate;
        result.info = std::move (info);
        return result;
    }

    HttpGetResult httpGet (const juce::String& url)
    {
        HttpGetResult result;
        int statusCode = 0;

        // The status code is written through the pointer while the stream is being opened, so it
        // is read only after createInputStream returns.
        auto const options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withConnectionTimeoutMs (8000)
                                 .withStatusCode (&statusCode);

        if (auto stream = juce::URL (url).createInputStream (options))
        {
            result.ok = true;
            result.statusCode = statusCode;

            // A refused body stays empty, which no check takes for a feed.
            readFeedBody (*stream, result.body);
        }

        return result;
    }

    bool readFeedBody (juce::InputStream& stream, juce::String& body)
    {
        body = {};

        if (stream.getTotalLength() > maxFeedBytes)
            return false;

        // The length is often unknown (chunked replies): one byte more than
        // the bound is enough to tell.
        juce::MemoryBlock block;
        // With the bound at 65,536, a body of exactly that size passes, while a 65,537th byte
        // shows that the reply is too long.
        stream.readIntoMemoryBlock (block, (ssize_t)maxFeedBytes + 1);

        if (block.getSize() > (size_t)maxFeedBytes || ! BoundedFileReader::isStrictUtf8 (block.getData(), block.getSize()))
            return false;

        body = juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int)block.getSize());
        return true;
    }

    UpdateInfo parseUpdateInfo (const juce::String& text)
    {
        auto json = text;

        // A leading byte order mark survives the UTF-8 decoding and is not JSON, so it is dropped
        // before parsing.
        if (json[0] == (juce::juce_wchar)0xfeff)
            json = json.substring (1);

        UpdateInfo info;

        // The framework's parser recurses once per level: a reply nested
        // deep enough would end the check's thread on its stack.
        auto const bounded = BoundedFileReader::parseJson (json);

        if (! bounded.has_value() || ! bounded->isObject())
            return info;

        auto const& parsed = *bounded;

        info.version = parsed.getProperty ("version", {}).toString();
        info.url = parsed.getProperty ("url", {}).toString();
        info.releaseNotesUrl = parsed.getProperty ("releaseNotesUrl", {}).toString();
        info.minSupportedVersion = parsed.getProperty ("minSupportedVersion", {}).toString();
        // A missing property becomes an empty string, so version and url are required while the
        // other two fields may be absent.
        info.valid = info.version.isNotEmpty() && info.url.isNotEmpty();
        return info;
    }

    bool isTrustedUpdateUrl (const juce::String& url)
    {
        return isTrustedUpdateUrl (url, getUpdateHost());
    }

    bool isTrustedUpdateUrl (const juce::String& url, const juce::String& host)
    {
        // Parsed here rather than with juce::URL::getDomain, which stops at the
        // first ':' and so would take "https://host:x@elsewhere/" for host.
        juce::String const scheme ("https://");

        if (host.isEmpty() || ! url.startsWithIgnoreCase (scheme))
            return false;

        auto const rest = url.substring (scheme.length());
        auto const end = rest.indexOfAnyOf ("/?#");
        auto const authority = end < 0 ? rest : rest.substring (0, end);

        if (authority.containsAnyOf ("@\\"))
            return false;

        auto hostPart = authority;

        if (auto const colon = authority.indexOfChar (':'); colon >= 0)
        {
            auto const port = authority.substring (colon + 1);

            // The explicit empty test is needed because containsOnly accepts an empty string;
            // "host:" is therefore refused, as is "host:1:2", whose port part is "1:2".
            if (port.isEmpty() || ! port.containsOnly ("0123456789"))
                return false;

            hostPart = authority.substring (0, colon);
        }

        // Compares the whole name, so neither a subdomain nor a longer name that begins with the
        // host matches.
        return hostPart.equalsIgnoreCase (host);
    }

    std::array<std::int32_t, 3> parseVersion (const juce::String& version)
    {
        std::array<std::int32_t, 3> parts{ 0, 0, 0 };
        juce::StringArray pieces;
        pieces.addTokens (version, ".", "");

        for (int i = 0; i < 3 && i < pieces.size(); ++i)
            parts[(size_t)i] = (std::int32_t)std::atol (pieces[i].toRawUTF8());

        return parts;
    }

    int compareVersions (const juce::String& a, const juce::String& b)
    {
        auto const left = parseVersion (a);
        auto const right = parseVersion (b);

        // The first differing piece decides, compared as a number: 1.10.0 beats 1.9.3 because 10
        // is greater than 9, where a text comparison would say the opposite.
        for (size_t i = 0; i < 3; ++i)
            if (left[i] != right[i])
                return left[i] < right[i] ? -1 : 1;

        return 0;
    }
} // namespace Okari::Updates
