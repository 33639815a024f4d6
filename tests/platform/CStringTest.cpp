/*
 * Checks the string class's formatting, slicing, searching, trimming, comparing and splitting
 * against fixed texts, with no state shared between the tests.
 */
#include "CString.h"

#include <gtest/gtest.h>

TEST(CString, FormatAndEdit)
{
    CString s;
    s.Format("%s=%d", "port", 6062);
    EXPECT_EQ(s, "port=6062");
    s.AppendFormat(";%02d", 7);
    EXPECT_EQ(s, "port=6062;07");
    EXPECT_EQ(s.Left(4), "port");
    EXPECT_EQ(s.Right(2), "07");
    EXPECT_EQ(s.Mid(5, 4), "6062");
    EXPECT_EQ(s.Mid(50), "");
    EXPECT_EQ(s.Find("="), 4);
    EXPECT_EQ(s.Find('x'), -1);
    // Indexes count from 0: in "port=6062;07" the last '0' sits at 10, after the ';' at 9.
    EXPECT_EQ(s.ReverseFind('0'), 10);
    EXPECT_EQ(s.Replace("0", "o"), 2);
    EXPECT_EQ(s, "port=6o62;o7");
}

TEST(CString, TrimCompareTokenize)
{
    CString s("  a b\t");
    s.Trim();
    EXPECT_EQ(s, "a b");
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(CString("abc").Compare("abd"), 0);

    CString list("1,,22,333");
    int pos = 0;
    std::vector<std::string> tokens;
    // The empty field is skipped, and pos turns -1 only once no token is left, so "333" is still
    // collected.
    for (CString t = list.Tokenize(",", pos); pos != -1; t = list.Tokenize(",", pos))
        tokens.push_back(t.str());
    EXPECT_EQ(tokens, (std::vector<std::string>{"1", "22", "333"}));
}
