// The filtered edit keeps only texts that match its pattern as a whole, whatever way they arrive.
#include "CFilteredEdit.h"
#include "QtTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace
{
class FilteredEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler belongs to the class, not to one edit, and captures this fixture. TearDown
        // has to remove it, or a later beep would call into a destroyed object.
        CFilteredEdit::SetBeepHandler([this] { ++m_beeps; });
        // An optional star and then any number of digits; the empty text matches too, so the edit
        // can be cleared.
        m_edit.SetRegularExpression("[\\*]?[0-9]{0,}");
        m_edit.show();
    }
    void TearDown() override { CFilteredEdit::SetBeepHandler(nullptr); }
    std::string Text() const { return m_edit.text().toStdString(); }

    CFilteredEdit m_edit;
    int m_beeps = 0;
};
} // namespace

TEST_F(FilteredEditTest, TypedTextIsKeptOnlyWhileItMatches)
{
    struct Case
    {
        const char* keys;
        const char* kept;
        int beeps;
    };
    // Each key is judged against the text it would produce: in "2a3" the "a" is refused with one
    // beep and the 3 still follows, giving "23".
    const Case cases[] = {
        {"", "", 0},    {"*", "*", 0}, {"*12", "*12", 0}, {"12", "12", 0},
        {"1*", "1", 1}, {"a", "", 1},  {"**1", "*1", 1},  {"2a3", "23", 1},
    };
    for (const Case& c : cases)
    {
        m_edit.clear();
        // Reset after clear, so that only the typed keys are counted.
        m_beeps = 0;
        QTest::keyClicks(&m_edit, c.keys);
        EXPECT_EQ(Text(), c.kept) << c.keys;
        EXPECT_EQ(m_beeps, c.beeps) << c.keys;
    }
}

TEST_F(FilteredEditTest, RejectedLetterLeavesTextAndCaretWhereTheyWere)
{
    QTest::keyClicks(&m_edit, "123");
    m_edit.setCursorPosition(1);
    QTest::keyClicks(&m_edit, "x");
    EXPECT_EQ(Text(), "123");
    EXPECT_EQ(m_edit.cursorPosition(), 1);
    EXPECT_EQ(m_beeps, 1);
}

// An insertion is tested as one text, "*512a3" here, so its valid digits are not picked out and it
// beeps once.
TEST_F(FilteredEditTest, PasteWithOneWrongCharacterIsRejectedWhole)
{
    QTest::keyClicks(&m_edit, "*5");
    m_edit.insert("12a3");
    EXPECT_EQ(Text(), "*5");
    EXPECT_EQ(m_beeps, 1);
    m_edit.insert("678");
    EXPECT_EQ(Text(), "*5678");
}

TEST(FilteredEditPattern, WholeTextMustMatchAndABadPatternMatchesNothing)
{
    EXPECT_TRUE(CFilteredEdit::Matches("*301", "[\\*]?[0-9]{0,}"));
    EXPECT_FALSE(CFilteredEdit::Matches("301x", "[\\*]?[0-9]{0,}"));
    // The bracket is never closed, so the pattern is invalid and refuses everything.
    EXPECT_FALSE(CFilteredEdit::Matches("1", "[0-9"));
}
