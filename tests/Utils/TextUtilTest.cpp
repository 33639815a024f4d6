/*
 * Checks the text helpers through tables of input and expected result: character classes,
 * trimming, digit extraction, quote doubling and phone number comparison, and lastly a
 * point-in-rectangle test. The helpers are called directly, with no state carried from one case to
 * the next.
 */
#include "TextUtil.h"

#include <gtest/gtest.h>

TEST(TextUtil, CharacterClasses)
{
    // An empty text passes all four checks, so a caller that needs a value must test for emptiness
    // itself. A tab does not count as a space.
    struct Case
    {
        const char* text;
        bool spaceUnderscore, dotDash, alphaNumeric, digits;
    } cases[] = {
        {"", true, true, true, true},
        {"0123456789", true, true, true, true},
        {"abcXYZ09", true, true, true, false},
        {"a b_c", true, false, false, false},
        {"pbx-1.local", false, true, false, false},
        {"12 ", true, false, false, false},
        {"a\tb", false, false, false, false},
        {"caf\xC3\xA9", false, false, false, false}, // UTF-8 letters are not ASCII letters
        {"1;DROP", false, false, false, false},
        {"+49", false, false, false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsAlphaNumSpaceUnderscore(c.text), c.spaceUnderscore) << c.text;
        EXPECT_EQ(IsAlphaNumDotDash(c.text), c.dotDash) << c.text;
        EXPECT_EQ(IsAlphaNumeric(c.text), c.alphaNumeric) << c.text;
        EXPECT_EQ(IsAllDigits(c.text), c.digits) << c.text;
    }
}

TEST(TextUtil, Edits)
{
    // Only spaces are trimmed: from the right the cut stops at the tab, so the space before the
    // tab stays.
    CString text("  Ring Group 1 \t ");
    TrimSpaces(text);
    EXPECT_EQ(text, "Ring Group 1 \t");
    CString blanks("   ");
    TrimSpaces(blanks);
    EXPECT_EQ(blanks, "");
    EXPECT_EQ(ExtractDigits("+49 (30) 123-45"), "493012345");
    EXPECT_EQ(ExtractDigits("none"), "");
    // Each quote is doubled whatever stands beside it, so two in a row become four, and escaping a
    // text twice would double them again.
    EXPECT_EQ(EscapeSqlQuotes("O'Brien's ''x"), "O''Brien''s ''''x");
    EXPECT_EQ(EscapeSqlQuotes(""), "");
}

// One number however the caller-id form wrote it, with or without the country code 1; a text
// without digits (a name, a placeholder, nothing) is never another number.
TEST(TextUtil, AnotherPhoneNumber)
{
    // For example, "1 (613) 555-0000" has the digits 16135550000; without the leading 1 they equal
    // those of "613.555.0000", so it is not another number. "1555000" has only seven digits and
    // keeps its 1, so it differs from "555000".
    struct Case
    {
        const char* a;
        const char* b;
        bool another;
    } cases[] = {
        {"613-555-0000", "6135550000", false},
        {"(613) 555-0000", "613-555-0000", false},
        {"6135550000", "16135550000", false},
        {"(613) 555-0000", "1-613-555-0000", false},
        {"1 (613) 555-0000", "613.555.0000", false},
        {"16135550000", "16135550000", false},
        {"613-555-0000", "613-555-7777", true},
        {"16135550000", "16135557777", true},
        {"6135550000", "26135550000", true}, // eleven digits not starting with 1 are another number
        {"1555000", "555000", true},         // the 1 is a country code only before ten digits
        {"116135550000", "16135550000", true},
        {"5550000", "6135550000", true},
        {"<inbound>", "6135550000", false},
        {"6135550000", "", false},
        {"", "", false},
        {"Wanda Wu", "Walter Wu", false},
        {" Private number", "Unavailable", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsAnotherPhoneNumber(c.a, c.b), c.another) << c.a << " / " << c.b;
        // The answer must not depend on the order of the two numbers.
        EXPECT_EQ(IsAnotherPhoneNumber(c.b, c.a), c.another) << c.b << " / " << c.a;
    }
}

TEST(TextUtil, PointsOnTheEdgeAreOutside)
{
    // All four edges are outside, so x must be 11 to 29 and y 21 to 39. PtInRect on Windows
    // differs: it counts the left and top edges as inside.
    RECT rect{10, 20, 30, 40};
    struct Case
    {
        LONG x, y;
        bool inside;
    } cases[] = {{11, 21, true},  {29, 39, true},  {10, 25, false}, {30, 25, false},
                 {15, 20, false}, {15, 40, false}, {0, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPointInsideRect(rect, POINT{c.x, c.y}), c.inside) << c.x << "," << c.y;
}
