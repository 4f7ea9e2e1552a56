// The braced text form of GUIDs, the same on every platform.

#include "platform/Com.h"

#include <cctype>
#include <cstdio>

std::string guidToString (REFGUID guid)
{
    // 32 hex digits, 4 dashes and 2 braces make 38 characters; the last byte is for the
    // terminator.
    char text[39];
    std::snprintf (text, sizeof (text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                   static_cast<unsigned> (guid.Data1), static_cast<unsigned> (guid.Data2), static_cast<unsigned> (guid.Data3),
                   guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                   guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

bool guidFromString (const std::string& text, GUID& result)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters, dashes at fixed places.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;

    std::string digits;

    for (std::size_t i = 1; i < 37; ++i)
    {
        // Index 0 is the brace, so the first group of 8 digits fills 1 to 8 and its dash falls on
        // 9.
        bool const dashPlace = i == 9 || i == 14 || i == 19 || i == 24;
        char const c = text[i];

        // Refuses both a dash among the digits and another character where a dash belongs.
        if (dashPlace != (c == '-'))
            return false;

        if (! dashPlace)
        {
            if (! std::isxdigit (static_cast<unsigned char> (c)))
                return false;

            digits += c;
        }
    }

    // stoul cannot throw here: digits holds exactly 32 checked hex digits, and the longest group,
    // 8 digits, fits 32 bits.
    auto const hexValue = [&digits] (std::size_t first, std::size_t count)
    {
        return static_cast<std::uint32_t> (std::stoul (digits.substr (first, count), nullptr, 16));
    };

    GUID parsed{};
    parsed.Data1 = hexValue (0, 8);
    parsed.Data2 = static_cast<std::uint16_t> (hexValue (8, 4));
    parsed.Data3 = static_cast<std::uint16_t> (hexValue (12, 4));

    // The last 16 digits fill Data4 in pairs, across the last dash: i = 2 reads digits 20 and 21.
    for (std::size_t i = 0; i < 8; ++i)
        parsed.Data4[i] = static_cast<std::uint8_t> (hexValue (16 + i * 2, 2));

    // Written only after every check, so refused text leaves the caller's GUID as it was.
    result = parsed;
    return true;
}
