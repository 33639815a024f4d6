// The main window on Qt, offscreen: it logs in through a scripted login dialog and a recording
// link, shows the site the server streams and the calls that follow, and a picture of it is
// written to build/screenshots/console-main.png.
#include "CReconnectingToServerWarning.h"
#include "ConsoleListModels.h"
#include "MainWindowFixture.h"
#include "ViewLogic.h"

#include "CTreePropSheet.h"
#include <QPushButton>
#include <QTimer>
#include <set>

#include <QAbstractItemView>
#include <QPixmap>

#include <filesystem>

using namespace ConsoleProtocol;

namespace
{
using MainWindow = MainWindowFixture;
} // namespace

TEST_F(MainWindow, ShowsTheSiteAndTheCallsAndIsPictured)
{
    // Available for chat: the caption shows the operator online.
    StoredSettings().setAvailablaForChat(true);
    LogInAndLoad();
    EXPECT_EQ(m_window->m_nPrompts, 1);
    EXPECT_EQ(m_window->GetExtensionView(0)->model()->rowCount(), 8);
    EXPECT_EQ(m_window->GetExtensionView(1)->model()->rowCount(), 6);
    EXPECT_EQ(m_window->GetLinesView()->model()->rowCount(), 4);
    EXPECT_EQ(m_window->GetLinesView()->model()->index(1, 0).data().toString(), "Line 2");
    EXPECT_EQ(m_window->windowTitle().toStdString(), "Halvendrix Console - 201  (Online)");

    // A call comes in on line 11 for the operator, who answers; an intercom call rings 203, a call
    // waits on hold on line 12 and another is parked.
    FeedLiveSite();
    PumpEvents(150);

    QAbstractItemView* calls = m_window->GetMyCallsView();
    ASSERT_EQ(calls->model()->rowCount(), 2);
    EXPECT_EQ(calls->model()->index(0, 1).data().toString(), "ACME Corp");
    EXPECT_EQ(calls->model()->index(0, 2).data().toString(), "(613) 555-1234");
    EXPECT_EQ(calls->model()->index(0, 4).data().toString(), "Connected");
    EXPECT_EQ(calls->model()->index(1, 4).data().toString(), "Holding");
    // The duration column follows its timer.
    EXPECT_TRUE(PumpUntil([&] { return !calls->model()->index(1, 3).data().toString().isEmpty(); }));

    // The tooltip of an extension in a call names its partner.
    QAbstractItemModel* all = m_window->GetList(ListOfView(m_window->GetCurrentView()))->model();
    QString tip;
    for (int row = 0; row < all->rowCount(); ++row)
        if (all->index(row, 0).data(CExtensionListModel::UrlRole).toInt() == 11001)
            tip = all->index(row, 0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("Connected to: ACME Corp (613) 555-1234\nLine used: Line 1 - 5550100"))
        << tip.toStdString();

    PumpEvents(50);
    const std::string path = ScreenshotFolder() + "/console-main.png";
    QPixmap picture = m_window->grab();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    EXPECT_GT(std::filesystem::file_size(path), 5000u);
}

TEST_F(MainWindow, TheTimersOfTheWindowRunTheLogic)
{
    LogInAndLoad();
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionRinging}}}));
    // The blink timer (50 ms here) swaps the ringing extension's image.
    QAbstractItemModel* all = m_window->GetExtensionView(0)->model();
    QModelIndex support;
    for (int row = 0; row < all->rowCount(); ++row)
        if (all->index(row, 0).data(CExtensionListModel::UrlRole).toInt() == 11003)
            support = all->index(row, 0);
    std::set<qint64> seen;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            seen.insert(support.data(Qt::DecorationRole).value<QIcon>().cacheKey());
            return seen.size() >= 2;
        },
        3000));
}


TEST_F(MainWindow, ALostServerShowsTheReconnectingWarning)
{
    LogInAndLoad();
    auto* link = static_cast<CFakeLink*>(Model().GetLink().GetComLink());
    link->m_bOpen = false;
    m_links.openResults = {false, false};
    link->PingPeriod();
    EXPECT_TRUE(PumpUntil([] { return FindShownWindow<CReconnectingToServerWarning>() != nullptr; }));
    EXPECT_EQ(m_window->GetExtensionView(0)->model()->rowCount(), 0);
    auto* warning = FindShownWindow<CReconnectingToServerWarning>();
    ASSERT_NE(warning, nullptr);
    PumpEvents(30);
    QPixmap picture = warning->grab();
    picture.save(QString::fromStdString(ScreenshotFolder() + "/console-reconnecting.png"));
    // Cancel pauses the attempts.
    warning->OnBnClickedCancel();
    PumpEvents(20);
    EXPECT_FALSE(Model().GetLink().IsReconnecting());
    Model().GetLink().CallOnExit(true, false);
    EXPECT_TRUE(PumpUntil([] { return FindShownWindow<CReconnectingToServerWarning>() == nullptr; }));
}

TEST_F(MainWindow, AnAdministratorOpensTheCommunicationsManagerOptions)
{
    LogInAndLoad();
    const char* options = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ACSConfig>"
                          "<PardovanceHostIP>10.0.0.7</PardovanceHostIP>"
                          "<PardovancePortNumber>6063</PardovancePortNumber>"
                          "<ServerPortNumber>6062</ServerPortNumber>"
                          "<UserPermissions><UserPermission extensionName=\"201\"><Extension>201</Extension>"
                          "<Password></Password><AdminRights>true</AdminRights></UserPermission>"
                          "</UserPermissions></ACSConfig>";
    Feed(MessageOf(
        SServerProvisioningData{.administrator = 1, .regularUsers = "11001", .configuration = options}));
    EXPECT_TRUE(Model().IsAdminMode());
    Model().OnViewServerOptions();
    ASSERT_FALSE(m_links.sent.empty());
    EXPECT_EQ(m_links.sent.back().GetId(), ServerOptionsRequest);

    // The reply opens the sheet (modal); a picture of it is taken and Cancel pressed.
    bool seen = false;
    QTimer::singleShot(50,
                       [&]
                       {
                           auto* sheet = FindShownWindow<CTreePropSheet>();
                           ASSERT_NE(sheet, nullptr);
                           seen = true;
                           EXPECT_EQ(sheet->GetPageCount(), 3);
                           PumpEvents(30);
                           sheet->grab().save(
                               QString::fromStdString(ScreenshotFolder() + "/console-server-options.png"));
                           sheet->OnSheetButton(IDCANCEL);
                       });
    Feed(MessageOf(SServerOptionsReply{.configuration = options}));
    ASSERT_TRUE(PumpUntil([&] { return seen && FindShownWindow<CTreePropSheet>() == nullptr; }));
    PumpEvents(20);
    EXPECT_EQ(m_links.sent.back().GetId(), ServerOptionsSaveCancelled);
}
