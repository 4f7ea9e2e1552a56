/*
 * Tests the check on serialized value trees and the reader that goes with it. Streams the
 * framework wrote must be accepted and read back equal; streams cut short, padded, nested too
 * deeply or claiming more than they hold must be refused. Sound input comes from real trees, while
 * faulty input is put together from raw names, counts and value bytes, because the framework's
 * writer would not produce it. Limits on depth, nodes, values and bytes are tested at or next to
 * the point where they take effect.
 */
#include "persistence/CheckedValueTreeStream.h"

#include <gtest/gtest.h>

using Okari::isWellFormedValueTreeStream;
using Okari::readCheckedValueTree;

namespace
{
    juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    bool accepted (const juce::MemoryBlock& block, const Okari::ValueTreeStreamLimits& limits = {})
    {
        return isWellFormedValueTreeStream (block.getData(), block.getSize(), limits);
    }

    /** Every kind of value the framework can write, nested arrays included. */
    juce::ValueTree richTree()
    {
        juce::ValueTree root ("Session");
        root.setProperty ("int", 42, nullptr);
        root.setProperty ("negative", -1234567, nullptr);
        root.setProperty ("int64", (juce::int64)1 << 40, nullptr);
        root.setProperty ("double", -3.25, nullptr);
        root.setProperty ("yes", true, nullptr);
        root.setProperty ("no", false, nullptr);
        root.setProperty ("text", juce::String::fromUTF8 ("h\xc3\xa9llo"), nullptr);
        root.setProperty ("empty", "", nullptr);
        // The length is passed explicitly because the data begins with a zero byte, at which a
        // plain C string would end.
        root.setProperty ("binary", juce::var (juce::MemoryBlock ("\0\1\2", 3)), nullptr);
        root.setProperty ("undefined", juce::var::undefined(), nullptr);
        root.setProperty ("void", juce::var(), nullptr);
        // Arrays three levels deep, the innermost empty, so that both the recursion into elements
        // and a count of zero are covered.
        root.setProperty ("array", juce::Array<juce::var>{ 1, "two", juce::Array<juce::var>{ 3.0, juce::Array<juce::var>() } }, nullptr);

        juce::ValueTree child ("Mixers");
        child.appendChild (juce::ValueTree ("Mixer"), nullptr);
        child.appendChild (juce::ValueTree ("Mixer").setProperty ("id", "mx", nullptr), nullptr);
        root.appendChild (child, nullptr);
        root.appendChild (juce::ValueTree ("Routing"), nullptr);
        return root;
    }

    /** A chain of nested nodes, written by hand: the framework's writer would
        recurse as deeply as its reader. */
    juce::MemoryBlock nestedNodes (int depth)
    {
        juce::MemoryOutputStream out;

        for (int i = 0; i < depth; ++i)
        {
            out.writeString ("n");
            out.writeCompressedInt (0);
            // The child count links the chain: each node announces one child, and the last
            // announces none. A depth of 3 writes the counts 1, 1, 0.
            out.writeCompressedInt (i + 1 < depth ? 1 : 0);
        }

        return out.getMemoryBlock();
    }

    /** A root node with one property whose value bytes are given. */
    juce::MemoryBlock nodeWithValue (const std::vector<std::uint8_t>& valueBytes)
    {
        // Name, property count 1, property name, raw value, child count 0. Everything around the
        // value is sound, so a refusal is due to the value bytes. They must contain their own size
        // field, as none is added here.
        juce::MemoryOutputStream out;
        out.writeString ("Session");
        out.writeCompressedInt (1);
        out.writeString ("p");
        out.write (valueBytes.data(), valueBytes.size());
        out.writeCompressedInt (0);
        return out.getMemoryBlock();
    }
} // namespace

TEST (CheckedValueTreeStream, ReadsWhatTheFrameworkWrites)
{
    auto const tree = richTree();
    auto const bytes = bytesOf (tree);

    ASSERT_TRUE (accepted (bytes));
    auto const readBack = readCheckedValueTree (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (readBack.isValid());
    // Being accepted is not enough: the comparison also shows that no value changed its type or
    // content on the way.
    EXPECT_TRUE (readBack.isEquivalentTo (tree));
}

TEST (CheckedValueTreeStream, RefusesEveryTruncationAndAnyTrailingBytes)
{
    auto const bytes = bytesOf (richTree());

    // Covers each proper prefix, from no bytes to one byte short, so a cut inside a name, a count
    // or a value is met as well as one between them.
    for (size_t length = 0; length < bytes.getSize(); ++length)
    {
        EXPECT_FALSE (isWellFormedValueTreeStream (bytes.getData(), length)) << "cut at " << length;
        EXPECT_FALSE (readCheckedValueTree (bytes.getData(), length).isValid()) << "cut at " << length;
    }

    for (auto const* tail : { "\0", "x", "\0\0\0\0" })
    {
        auto padded = bytes;
        padded.append (tail, std::max<size_t> (1, std::strlen (tail)));
        EXPECT_FALSE (accepted (padded));
    }

    // A second complete tree after the first is trailing data too.
    auto twice = bytes;
    // Appends from the original, not from the copy that is growing, so the source stays valid
    // while the copy reallocates.
    twice.append (bytes.getData(), bytes.getSize());
    EXPECT_FALSE (accepted (twice));
}

TEST (CheckedValueTreeStream, BoundsNestingWithoutRecursing)
{
    Okari::ValueTreeStreamLimits const limits;

    // The root counts as level 1, so a chain of maxDepth nodes is just allowed and one more is
    // refused.
    EXPECT_TRUE (accepted (nestedNodes (limits.maxDepth)));
    EXPECT_TRUE (readCheckedValueTree (nestedNodes (limits.maxDepth).getData(), nestedNodes (limits.maxDepth).getSize()).isValid());
    EXPECT_FALSE (accepted (nestedNodes (limits.maxDepth + 1)));

    // A check that called itself for each level could run out of stack here, so this has to be
    // refused by counting.
    auto const bomb = nestedNodes (200000);
    EXPECT_FALSE (readCheckedValueTree (bomb.getData(), bomb.getSize()).isValid());

    // Arrays nested inside a value count against the same depth; sizes are
    // exact at every level, so only the nesting is at fault.
    auto nestedArrays = [] (int depth)
    {
        // Length of a compressed integer as written: one byte for the count of value bytes, then
        // one to four of those. Zero would take a single byte, but the sizes here start at 2.
        auto compressedSize = [] (size_t n)
        { return n < 0x100 ? 2u : n < 0x10000 ? 3u
                              : n < 0x1000000 ? 4u
                                              : 5u; };
        std::vector<size_t> sizes (1, 2); // innermost: an empty array
        // Each outer array holds its marker (1 byte), an element count of one (2 bytes), the inner
        // size field and the inner array. The second level is thus 1 + 2 + 2 + 2 = 7 bytes.
        for (int i = 1; i < depth; ++i)
            sizes.push_back (1 + 2 + compressedSize (sizes.back()) + sizes.back());

        juce::MemoryOutputStream out;
        // Sizes were worked out from the inside, but the stream starts with the outermost array,
        // so the loop runs down. Index 0 is the innermost array and gets an element count of 0.
        for (int i = depth; --i >= 0;)
        {
            out.writeCompressedInt ((int)sizes[(size_t)i]);
            out.writeByte (7);
            out.writeCompressedInt (i > 0 ? 1 : 0);
        }

        auto const block = out.getMemoryBlock();
        return nodeWithValue (std::vector<std::uint8_t> ((const std::uint8_t*)block.getData(),
                                                         (const std::uint8_t*)block.getData() + block.getSize()));
    };

    // The node that holds the value takes up one level itself, which leaves maxDepth - 1 for the
    // arrays.
    EXPECT_TRUE (accepted (nestedArrays (limits.maxDepth - 1)));
    EXPECT_FALSE (accepted (nestedArrays (limits.maxDepth)));
    EXPECT_FALSE (accepted (nestedArrays (200000)));
}

TEST (CheckedValueTreeStream, RefusesCountsTheStreamCannotHold)
{
    // A lone root with whatever counts it is told to claim; nothing follows them, so any count
    // other than zero cannot be met.
    auto header = [] (int properties, int children)
    {
        juce::MemoryOutputStream out;
        out.writeString ("Session");
        out.writeCompressedInt (properties);
        out.writeCompressedInt (children);
        return out.getMemoryBlock();
    };

    EXPECT_TRUE (accepted (header (0, 0)));
    // The largest positive int: a reader that reserved room for this many children before looking
    // at the bytes left would ask for far too much memory.
    EXPECT_FALSE (accepted (header (0, 0x7fffffff)));
    EXPECT_FALSE (accepted (header (0x7fffffff, 0)));
    EXPECT_FALSE (accepted (header (0, -1)));
    EXPECT_FALSE (accepted (header (-5, 0)));
    EXPECT_FALSE (accepted (nodeWithValue ({ 6, 7, 4, 0xff, 0xff, 0xff, 0x7f }))); // array claiming 2^31-1 elements

    // Node and value totals are bounded as well as their nesting.
    juce::ValueTree wide ("Session");
    // One root and 20 children make 21 nodes; two properties on each child make 40 values. The
    // limits below stand just under or exactly at these totals.
    for (int i = 0; i < 20; ++i)
        wide.appendChild (juce::ValueTree ("Channel").setProperty ("id", i, nullptr).setProperty ("gain", 0.5, nullptr), nullptr);

    Okari::ValueTreeStreamLimits few;
    few.maxNodes = 20;
    EXPECT_FALSE (accepted (bytesOf (wide), few));
    few.maxNodes = 21;
    EXPECT_TRUE (accepted (bytesOf (wide), few));
    // maxNodes stays at 21, which was enough a line earlier, so the refusal must come from the
    // 40th value.
    few.maxValues = 39;
    EXPECT_FALSE (accepted (bytesOf (wide), few));

    Okari::ValueTreeStreamLimits small;
    // One byte less than the stream is long, with the other limits at their defaults.
    small.maxBytes = bytesOf (wide).getSize() - 1;
    EXPECT_FALSE (accepted (bytesOf (wide), small));
}

TEST (CheckedValueTreeStream, RefusesMalformedPieces)
{
    // The size counts the marker and the payload but not the size field itself. For the array of
    // one int it is 10: marker 1, element count 2, the element's size field 2, its marker 1 and
    // four payload bytes. The array of one bool takes 6 bytes, so the same bytes under a size of 5
    // are refused.
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> value;
        bool ok;
    };

    // Each value is its size as a compressed integer ({ 1, n } for small n),
    // a kind marker and the payload.
    for (auto const& c : { Case{ "int", { 1, 5, 1, 1, 0, 0, 0 }, true },
                           Case{ "int with a wrong size", { 1, 4, 1, 1, 0, 0 }, false },
                           Case{ "double with a wrong size", { 1, 5, 4, 0, 0, 0, 0 }, false },
                           Case{ "bool", { 1, 1, 2 }, true },
                           Case{ "bool with a payload", { 1, 2, 2, 0 }, false },
                           Case{ "void", { 0 }, true },
                           Case{ "string", { 1, 3, 5, 'a', 0 }, true },
                           Case{ "string without its terminator", { 1, 3, 5, 'a', 'b' }, false },
                           Case{ "string of no bytes", { 1, 1, 5 }, false },
                           Case{ "unknown marker", { 1, 3, 200, 1, 2 }, false },
                           Case{ "negative size", { 0x81, 1, 1 }, false },
                           Case{ "size field of five bytes", { 5, 5, 0, 0, 0, 0, 1, 1, 0, 0, 0 }, false },
                           Case{ "size beyond the end", { 1, 9, 6, 0, 0 }, false },
                           Case{ "empty array", { 1, 2, 7, 0 }, true },
                           Case{ "array of one int", { 1, 10, 7, 1, 1, 1, 5, 1, 1, 0, 0, 0 }, true },
                           Case{ "array of one bool", { 1, 5, 7, 1, 1, 1, 1, 3 }, false },
                           Case{ "array of one bool, exact size", { 1, 6, 7, 1, 1, 1, 1, 3 }, true },
                           Case{ "array longer than its size", { 1, 3, 7, 1, 1, 0 }, false },
                           Case{ "array shorter than its size", { 1, 4, 7, 0, 0 }, false } })
    {
        // Each case is wrapped as the only property of a root node, so the bytes after a value are
        // just the child count. A size that is too large runs into that or past the end.
        EXPECT_EQ (accepted (nodeWithValue (c.value)), c.ok) << c.what;
    }

    // Names: an empty type or property name never comes from a writer.
    juce::MemoryOutputStream emptyType;
    emptyType.writeString ("");
    // No properties and no children, so the empty name is all there is to object to.
    emptyType.writeCompressedInt (0);
    emptyType.writeCompressedInt (0);
    EXPECT_FALSE (accepted (emptyType.getMemoryBlock()));

    juce::MemoryOutputStream emptyName;
    emptyName.writeString ("Session");
    emptyName.writeCompressedInt (1);
    emptyName.writeString ("");
    // A compressed 0 in the value's place is a void value, which is valid in itself; the 0 after
    // it is the child count. Only the property name is wrong.
    emptyName.writeCompressedInt (0);
    emptyName.writeCompressedInt (0);
    EXPECT_FALSE (accepted (emptyName.getMemoryBlock()));

    // Null with length 0 must be turned down without being read: a stream holds at least a root
    // node.
    EXPECT_FALSE (isWellFormedValueTreeStream (nullptr, 0));
}
