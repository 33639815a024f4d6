// The option sheets' rules: OK, Apply and Cancel go to the host, OK and Apply are refused while a
// page reports an invalid value, Enter and Escape never close the sheet, pages are made when first
// shown and take their values only on OK.
#include "CPropertyPage.h"
#include "CTreePropSheet.h"
#include "ConsoleWindowTestSupport.h"
#include "QtTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace
{
class CFakeSheetHost : public IPropSheetHost
{
public:
    void PostOptionsValidationError(int code) override { errors.push_back(code); }
    bool HandlePropSheetClose(bool bOk) override
    {
        closes.push_back(bOk);
        return keepOpen;
    }
    void UpdateServerOptionsPagesData() override { calls.push_back("update"); }
    void PostPropSheetApplyPressed() override { calls.push_back("apply"); }

    bool keepOpen = false;
    std::vector<int> errors;
    std::vector<bool> closes;
    std::vector<std::string> calls;
};

class CCountingPage : public CPropertyPage
{
public:
    explicit CCountingPage(const char* caption) : CPropertyPage(1000, caption)
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit;
        layout->addWidget(new QLabel(QString("Settings of ") + caption));
        layout->addWidget(edit);
        layout->addStretch(1);
    }
    BOOL OnInitDialog() override
    {
        ++inits;
        return CPropertyPage::OnInitDialog();
    }
    void OnOK() override { ++oks; }
    void OnCancel() override { ++cancels; }
    void OnDestroy() override { ++destroys; }
    QLineEdit* edit;
    int inits = 0, oks = 0, cancels = 0, destroys = 0;
};

class TreePropSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sheet.SetHost(&host);
        sheet.AddPage(&first);
        sheet.AddPage(&second);
        sheet.Create();
    }
    void TearDown() override
    {
        if (sheet.IsWindowCreated())
            sheet.DestroyWindow();
    }
    CFakeSheetHost host;
    CCountingPage first{"Communication"};
    CCountingPage second{"User Permissions"};
    CTreePropSheet sheet{"Options"};
};
} // namespace

TEST_F(TreePropSheetTest, PagesAreMadeWhenFirstShown)
{
    EXPECT_EQ(first.inits, 1);
    EXPECT_EQ(second.inits, 0);
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(second.inits, 1);
    ASSERT_TRUE(sheet.SetActivePage(0));
    EXPECT_EQ(first.inits, 1);
}

TEST_F(TreePropSheetTest, ButtonRouting)
{
    // Apply goes to the host; the pages do not take their values.
    EXPECT_TRUE(sheet.OnSheetButton(ID_APPLY_NOW));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"update", "apply"}));

    // A validation error refuses OK and Apply, Cancel still asks the host.
    sheet.SetOptionsValidationError(true, 2);
    EXPECT_TRUE(sheet.OnSheetButton(IDOK));
    EXPECT_TRUE(sheet.OnSheetButton(ID_APPLY_NOW));
    EXPECT_EQ(host.errors, (std::vector<int>{2, 2}));
    EXPECT_TRUE(host.closes.empty());
    host.keepOpen = true;
    EXPECT_TRUE(sheet.OnSheetButton(IDCANCEL));
    EXPECT_EQ(host.closes, std::vector<bool>{false});
    EXPECT_TRUE(sheet.isVisible());

    // In wizard mode the host keeps the sheet open on OK too.
    sheet.SetOptionsValidationError(false, 0);
    EXPECT_TRUE(sheet.OnSheetButton(IDOK));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(first.oks, 0);

    host.keepOpen = false;
    EXPECT_FALSE(sheet.OnSheetButton(IDOK));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.GetResult(), IDOK);
    EXPECT_EQ(first.oks, 1);
    EXPECT_EQ(second.oks, 0); // never shown, never made
    EXPECT_EQ(first.destroys, 1);
}

TEST_F(TreePropSheetTest, EnterAndEscapeDoNothing)
{
    sheet.SetActivePage(1);
    second.edit->setFocus();
    QTest::keyClick(second.edit, Qt::Key_Return);
    QTest::keyClick(second.edit, Qt::Key_Escape);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(host.closes.empty());
    sheet.close();
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(TreePropSheetTest, CancelEndsWithoutTheValuesAndWaitCursorFollowsTheFlag)
{
    sheet.SetShowWaitCursor(true);
    EXPECT_EQ(sheet.cursor().shape(), Qt::WaitCursor);
    sheet.SetShowWaitCursor(false);
    EXPECT_NE(sheet.cursor().shape(), Qt::WaitCursor);
    sheet.EnableApplyButton(TRUE);
    EXPECT_TRUE(sheet.GetButton(ID_APPLY_NOW)->isEnabled());
    SaveScreenshot(&sheet, "control-tree-property-sheet");
    EXPECT_FALSE(sheet.OnSheetButton(IDCANCEL));
    EXPECT_EQ(sheet.GetResult(), IDCANCEL);
    EXPECT_EQ(first.cancels, 1);
    EXPECT_EQ(first.oks, 0);
}

// Apply is grey until the person changes something on a page: typing, ticking, turning a number,
// or a list the page changes through a dialog of its own (SetModified); what the page sets itself
// is no change.
TEST(TreePropSheetApply, AChangeOnAPageMakesApplyAvailable)
{
    class CEditsPage : public CPropertyPage
    {
    public:
        CEditsPage() : CPropertyPage(1001, "Communication")
        {
            auto* layout = new QVBoxLayout(this);
            for (QWidget* w : std::initializer_list<QWidget*>{edit, box, spin})
                layout->addWidget(w);
        }
        QLineEdit* edit = new QLineEdit;
        QCheckBox* box = new QCheckBox("with a warning");
        QSpinBox* spin = new QSpinBox;
    };
    CFakeSheetHost host;
    CEditsPage page;
    CTreePropSheet sheet{"Options"};
    sheet.SetHost(&host);
    sheet.AddPage(&page);
    sheet.Create();
    QPushButton* apply = sheet.GetButton(ID_APPLY_NOW);
    ASSERT_NE(apply, nullptr);
    auto reset = [&] { sheet.EnableApplyButton(FALSE); };

    // The page filling itself changes nothing.
    page.edit->setText("pbx.example");
    page.box->setChecked(true);
    page.spin->setValue(5);
    EXPECT_FALSE(apply->isEnabled());

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"typing", [&] { QTest::keyClicks(page.edit, "2"); }},
        {"ticking", [&] { QTest::mouseClick(page.box, Qt::LeftButton, {}, QPoint(5, page.box->height() / 2)); }},
        {"turning a number", [&] {
             page.spin->setFocus();
             QTest::keyClick(page.spin, Qt::Key_Up);
         }},
        {"a list changed through a dialog", [&] { page.SetModified(); }},
    };
    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE(what);
        reset();
        change();
        EXPECT_TRUE(apply->isEnabled());
    }
    sheet.DestroyWindow();
}
