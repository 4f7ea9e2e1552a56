/*
 * Checks a serialised ValueTree byte by byte before the framework is allowed to parse it. One
 * forward pass walks nodes, properties and values without building anything, and stops at the
 * first broken size, count, text or limit. Nodes and nested arrays are tracked on explicit stacks
 * instead of by recursion, so nesting in the input does not deepen the call stack of the check.
 * Only a stream that passes, and that the framework then consumes to its last byte, yields a tree;
 * otherwise the caller gets an invalid one.
 */
#include "persistence/CheckedValueTreeStream.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace Okari
{
    namespace
    {
        // Value kinds as the framework marks them in a stream.
        enum : std::uint8_t
        {
            markerInt = 1,
            markerBoolTrue = 2,
            markerBoolFalse = 3,
            markerDouble = 4,
            markerString = 5,
            markerInt64 = 6,
            markerArray = 7,
            markerBinary = 8,
            markerUndefined = 9
        };

        // Smallest encodings: a node is a one-character type with its
        // terminator and two zero counts; a value is at least its size byte.
        constexpr std::size_t minNodeBytes = 4;
        // A one-character name, its terminator and the size byte of an empty value.
        constexpr std::size_t minPropertyBytes = 3;
        constexpr std::size_t minValueBytes = 1;

        // Strict UTF-8 without a zero byte: no overlong forms, no surrogates,
        // nothing above U+10FFFF. The framework re-encodes whatever it
        // decodes and stops at a zero, so any other byte sequence would come
        // back changed from a save.
        bool isValidUtf8 (const std::uint8_t* text, std::size_t length)
        {
            std::size_t i = 0;

            while (i < length)
            {
                auto const lead = text[i];

                if (lead == 0)
                    return false;

                if (lead < 0x80)
                {
                    ++i;
                    continue;
                }

                // Only the second byte has a range of its own, which is how the bad forms are
                // excluded. After 0xe0 it must be at least 0xa0, as less would be overlong; after
                // 0xed at most 0x9f, as 0xa0 would begin the surrogates at U+D800; after 0xf4 at
                // most 0x8f, as 0x90 would be U+110000. Leads 0xc0 and 0xc1 could only be
                // overlong, so two-byte forms start at 0xc2.
                std::size_t extra = 0;
                std::uint8_t low = 0x80;
                std::uint8_t high = 0xbf;

                if (lead >= 0xc2 && lead <= 0xdf)
                    extra = 1;
                else if (lead >= 0xe0 && lead <= 0xef)
                {
                    extra = 2;
                    low = lead == 0xe0 ? 0xa0 : 0x80;
                    high = lead == 0xed ? 0x9f : 0xbf;
                }
                else if (lead >= 0xf0 && lead <= 0xf4)
                {
                    extra = 3;
                    low = lead == 0xf0 ? 0x90 : 0x80;
                    high = lead == 0xf4 ? 0x8f : 0xbf;
                }
                else
                    return false;

                // Rejects a sequence cut off by the end of the text before its bytes are read; i
                // is below length, so the subtraction cannot wrap.
                if (extra > length - i - 1)
                    return false;

                for (std::size_t k = 1; k <= extra; ++k)
                {
                    auto const byte = text[i + k];

                    if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xbf))
                        return false;
                }

                i += extra + 1;
            }

            return true;
        }

        // Good for one check() call: the position and the running totals only move forward and are
        // not reset.
        class StreamChecker
        {
        public:
            StreamChecker (const std::uint8_t* d, std::size_t n, const ValueTreeStreamLimits& l)
                : data (d)
                , size (n)
                , limits (l)
            {
            }

            bool check()
            {
                if (size > limits.maxBytes || ! readNode (1))
                    return false;

                // Children still to read, per open node.
                std::vector<std::int32_t> pending{ pendingChildren };

                while (! pending.empty())
                {
                    if (pending.back() == 0)
                    {
                        pending.pop_back();
                        continue;
                    }

                    // Counted down before the child is pushed, because back() refers to the child
                    // afterwards.
                    --pending.back();

                    // The stack holds one entry per open ancestor, so with only the root open
                    // (depth 1) its children are read at depth 2.
                    if (! readNode ((int)pending.size() + 1))
                        return false;

                    pending.push_back (pendingChildren);
                }

                // Bytes left over after the root node make the stream invalid.
                return position == size;
            }

        private:
            // Each step that moves position is bounded by size first, so this difference cannot
            // wrap.
            std::size_t remaining() const { return size - position; }

            bool readByte (std::uint8_t& byte)
            {
                if (position >= size)
                    return false;

                byte = data[position++];
                return true;
            }

            bool skip (std::size_t count)
            {
                if (count > remaining())
                    return false;

                position += count;
                return true;
            }

            // The framework's compressed integer: a size byte (low seven bits
            // the byte count, top bit the sign) and up to four little-endian bytes.
            bool readCompressedInt (std::int32_t& value)
            {
                std::uint8_t sizeByte = 0;

                if (! readByte (sizeByte))
                    return false;

                auto const byteCount = (std::size_t) (sizeByte & 0x7f);

                if (byteCount > 4 || byteCount > remaining())
                    return false;

                std::uint32_t magnitude = 0;

                for (std::size_t i = 0; i < byteCount; ++i)
                    magnitude |= (std::uint32_t)data[position++] << (8 * i);

                // The bytes 0x01 0x05 give 5 and 0x81 0x05 give -5, while a lone zero byte is 0.
                // Four bytes with the top bit set turn negative here, which the callers refuse as
                // a count or size.
                auto const asInt = (std::int32_t)magnitude;

                if ((sizeByte & 0x80) != 0)
                {
                    // Negating INT_MIN would overflow, which is undefined for a signed integer.
                    if (asInt == INT_MIN)
                        return false;

                    value = -asInt;
                }
                else
                {
                    value = asInt;
                }

                return true;
            }

            // A count that the rest of the stream can actually hold.
            bool readCount (std::int32_t& count, std::size_t minElementBytes)
            {
                // The sign is tested before the cast to unsigned. With 10 bytes left and 3 bytes
                // per element at most 3 elements pass, so a huge count fails here instead of
                // driving a long loop.
                return readCompressedInt (count) && count >= 0
                       && (std::size_t)count <= remaining() / minElementBytes;
            }

            bool readNonEmptyString()
            {
                auto const start = position;

                while (position < size && data[position] != 0)
                    ++position;

                // Fails when no terminator was found, when the text is empty or when it is not
                // valid UTF-8.
                if (position >= size || position == start || ! isValidUtf8 (data + start, position - start))
                    return false;

                ++position;
                return true;
            }

            bool countValues (std::size_t count)
            {
                // Properties and array elements of the whole stream share this one total.
                values += count;
                return values <= limits.maxValues;
            }

            bool readNode (int depth)
            {
                if (depth > limits.maxDepth || ++nodes > limits.maxNodes)
                    return false;

                std::int32_t properties = 0;

                if (! readNonEmptyString() || ! readCount (properties, minPropertyBytes) || ! countValues ((std::size_t)properties))
                    return false;

                for (std::int32_t i = 0; i < properties; ++i)
                    if (! readNonEmptyString() || ! readValue (depth))
                        return false;

                // The result is left in a member for check(), which must copy it to its stack
                // before the next node overwrites it.
                return readCount (pendingChildren, minNodeBytes);
            }

            bool readValue (int depth)
            {
                struct OpenArray
                {
                    std::int32_t remaining;
                    std::size_t end;
                };

                // Arrays still being read, innermost last. In 01 09 07 01 02 01 01 02 01 01 03 the
                // outer size is 9, so the array ends at offset 11; marker 7 and count 2 open it at
                // offset 5, the two booleans end at 8 and 11, and the second closes it exactly at
                // its end.
                std::vector<OpenArray> open;

                for (;;)
                {
                    std::int32_t byteCount = 0;

                    if (! readCompressedInt (byteCount) || byteCount < 0 || (std::size_t)byteCount > remaining())
                        return false;

                    // A size of zero is a complete value with no marker, so it goes straight to
                    // the closing step.
                    if (byteCount > 0)
                    {
                        auto const end = position + (std::size_t)byteCount;
                        auto const marker = data[position++];

                        if (marker == markerArray)
                        {
                            std::int32_t elements = 0;

                            // Arrays count towards the same depth limit as nodes: the first array
                            // inside a node at depth 3 is at depth 4. Testing position against end
                            // comes before the subtraction, which would otherwise wrap.
                            if (depth + (int)open.size() + 1 > limits.maxDepth || ! readCount (elements, minValueBytes)
                                || position > end || (std::size_t)elements > end - position
                                || ! countValues ((std::size_t)elements))
                                return false;

                            if (elements > 0)
                            {
                                open.push_back ({ elements, end });
                                continue;
                            }

                            // An empty array has no element whose completion would close it, so
                            // its end is checked at once.
                            if (position != end)
                                return false;
                        }
                        else if (! readScalarPayload (marker, byteCount))
                        {
                            return false;
                        }
                    }

                    // One value is complete: close every array it completes.
                    while (! open.empty())
                    {
                        if (--open.back().remaining > 0)
                            break;

                        // The declared size must match what the elements really used. This also
                        // catches an inner array that runs past its outer one, since the outer end
                        // is then missed. Popping completes one element of the enclosing array, so
                        // the loop goes on outwards.
                        if (position != open.back().end)
                            return false;

                        open.pop_back();
                    }

                    if (open.empty())
                        return true;
                }
            }

            // Each kind has the exact size the framework writes for it.
            bool readScalarPayload (std::uint8_t marker, std::int32_t byteCount)
            {
                // The size includes the marker byte, which has been consumed already; byteCount is
                // at least 1 here.
                auto const payload = (std::size_t)byteCount - 1;

                switch (marker)
                {
                    case markerInt: return payload == 4 && skip (4);
                    case markerInt64:
                    case markerDouble: return payload == 8 && skip (8);
                    case markerBoolTrue:
                    case markerBoolFalse:
                    // These kinds are expressed by the marker alone, so nothing may follow it.
                    case markerUndefined: return payload == 0;
                    case markerBinary: return skip (payload);
                    // Written with its terminator.
                    case markerString: return payload >= 1 && skip (payload) && data[position - 1] == 0
                                              && isValidUtf8 (data + position - payload, payload - 1);
                    default: return false;
                }
            }

            const std::uint8_t* data;
            std::size_t size;
            const ValueTreeStreamLimits& limits;
            std::size_t position = 0;
            std::size_t nodes = 0;
            std::size_t values = 0;
            std::int32_t pendingChildren = 0;
        };
    } // namespace

    bool isWellFormedValueTreeStream (const void* data, std::size_t size, const ValueTreeStreamLimits& limits)
    {
        if (data == nullptr)
            return false;

        return StreamChecker (static_cast<const std::uint8_t*> (data), size, limits).check();
    }

    juce::ValueTree readCheckedValueTree (const void* data, std::size_t size, const ValueTreeStreamLimits& limits)
    {
        if (! isWellFormedValueTreeStream (data, size, limits))
            return {};

        // The last argument makes the stream read the caller's bytes in place rather than copy
        // them, so data must stay valid during this call.
        juce::MemoryInputStream input (data, size, false);
        auto tree = juce::ValueTree::readFromStream (input);

        // The check above mirrors the framework's reader; make sure the two
        // agree that the tree ends exactly where the bytes do.
        if (! input.isExhausted())
            return {};

        return tree;
    }
} // namespace Okari
