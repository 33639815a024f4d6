// The number edit of the phone book and of Edit and Dial: digits only, and a note that says which
// characters it left out, typed, pasted or preset.
#include "CDigitsEdit.h"
#include "QtTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{
class DigitsEditTest : public ::testing::Test
{
protected:
    DigitsEditTest()
    {
        auto* layout = new QVBoxLayout(&m_window);
        layout->addWidget(m_edit);
        layout->addWidget(m_edit->Note());
        m_window.show();
    }
    std::string Text() const { return m_edit->text().toStdString(); }
    std::string Note() const
    {
        return m_edit->Note()->isVisible() ? m_edit->Note()->text().toStdString() : "";
    }

    QWidget m_window;
    CDigitsEdit* m_edit = new CDigitsEdit(8);
};
} // namespace

TEST_F(DigitsEditTest, TypedCharactersOtherThanDigitsAreLeftOutAndNamed)
{
    struct Case
    {
        const char* keys;
        const char* kept;
        const char* note; // while the number is typed on, it names all that was left out
    } cases[] = {
        {"5550100", "5550100", ""},
        {"555-0100", "5550100", "Only digits are taken here: \"-\" was left out."},
        {"(555) 01-00", "5550100",
         "Only digits are taken here: \"(\", \")\", blanks and \"-\" were left out."},
        {"123456789", "12345678", ""}, // the length is the edit's limit, as before
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keys);
        QTest::keyClick(m_edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_edit, Qt::Key_Delete);
        QTest::keyClicks(m_edit, c.keys);
        EXPECT_EQ(Text(), c.kept);
        EXPECT_EQ(Note(), c.note);
    }
    // A character refused in the middle leaves the caret where it was.
    QTest::keyClick(m_edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_edit, Qt::Key_Delete);
    QTest::keyClicks(m_edit, "12");
    m_edit->setCursorPosition(1);
    QTest::keyClicks(m_edit, "-3");
    EXPECT_EQ(Text(), "132");
    EXPECT_EQ(Note(), "Only digits are taken here: \"-\" was left out.");
}

TEST_F(DigitsEditTest, PastedAndPresetNumbersKeepTheirDigitsAndSayWhatWasLeftOut)
{
    QApplication::clipboard()->setText("+1 (555) 0100");
    m_edit->setFocus();
    QTest::keySequence(m_edit, QKeySequence::Paste);
    EXPECT_EQ(Text(), "15550100");
    EXPECT_EQ(Note(), "Only digits are taken here: \"+\", blanks, \"(\" and \")\" were left out.");

    m_edit->SetNumberText("555-0100");
    EXPECT_EQ(Text(), "5550100");
    EXPECT_EQ(Note(), "Only digits are taken here: \"-\" was left out.");
    m_edit->SetNumberText("202");
    EXPECT_EQ(Text(), "202");
    EXPECT_EQ(Note(), "");
}
