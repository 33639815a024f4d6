// The exit sequence, wrap-up and logging out.
#include "ClientSettings.h"
#include "ConsoleTestSupport.h"
#include "UserDataAccessManager.h"

namespace
{
class Exit : public ConsoleFixture
{
};
} // namespace

TEST_F(Exit, TheOfflineNoticeGoesOnEveryCallTheWrapUpOnce)
{
    LogIn("201");
    LoadSite();
    m_model->OnMessage(Msg(UserAuthenticated));
    ClearSent();
    m_model->GetLink().CallOnExit(false, false);
    m_model->GetLink().CallOnExit(false, false);
    std::vector<CQWDMessage> notices = Sent(OnlineStatusNotification);
    ASSERT_EQ(notices.size(), 1u); // the link is closed after the first
    ConsoleProtocol::SOnlineStatusNotification offline;
    offline.url = "11001";
    offline.online = 0;
    EXPECT_TRUE(IsRecord(notices[0], offline));
    EXPECT_EQ(m_view.m_nQuits, 1);
    EXPECT_EQ(m_view.m_nTrayHides, 1);
    ASSERT_EQ(m_links.closes.size(), 1u);
    EXPECT_FALSE(m_links.closes[0]); // the server is told
    EXPECT_FALSE(Pinging());
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_BLINK));
    EXPECT_EQ(UserData(), nullptr);
    EXPECT_TRUE(m_model->GetSiteModel().GetExtensionMap().empty());
}

TEST_F(Exit, ExitingBeforeTheLoadKeepsDataAndStillSavesTheConfiguration)
{
    StoredSettings().setViewPreferences("");
    LogIn("201");
    m_model->GetLink().CallOnExit(true, true);
    EXPECT_TRUE(m_links.closes.at(0));
    EXPECT_EQ(m_view.m_endResults, std::vector<int>{IDOK});
    EXPECT_FALSE(StoredSettings().getViewPreferences().empty());
}

TEST_F(Exit, LogoutSavesTheIgnoreOnceFlagBeforeStartingTheNewConsole)
{
    LogIn("201");
    LoadSite();
    m_model->GetLink().OnFileLogout();
    ASSERT_EQ(m_view.m_programs.size(), 1u);
    // On disk, where the new process reads it.
    std::string file = StoredSettings().GetAllUsersSettingsFileName();
    EXPECT_NE(TestRoot::ReadFile(file).find("<autoSignInIgnoreOnce>1</autoSignInIgnoreOnce>"),
              std::string::npos);
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(Exit, WizardModeLeavesTheUserDatabaseAlone)
{
    LogIn("201");
    LoadSite();
    std::shared_ptr<UserDataAccessManager> database = UserData();
    ASSERT_NE(database, nullptr);
    m_model->SetWizardMode(true);
    m_model->GetLink().CallOnExit(false, false);
    EXPECT_EQ(UserData(), database);
}

TEST_F(Exit, CancelAndTheExitMessageRunTheExitSequence)
{
    LogIn("201");
    // An exit asked for from another thread (the stop signal, a window's close) runs on the
    // window's thread once it gets there.
    m_model->GetLink().RequestExit();
    EXPECT_FALSE(m_model->GetLink().IsExiting());
    Pump();
    EXPECT_TRUE(m_model->GetLink().IsExiting());
    EXPECT_FALSE(m_links.closes.at(0));
}
