// A console of a version the server does not support, while the server holds a signed installer:
// it is offered the update with the installer's facts and signature, and the connection remembers
// the offer and whether the join's credentials were valid; the built-in administrator login is
// never offered an installer, and a password tried through an offer counts as a login.
#include "NetServerTestSupport.h"

#include "BuiltInAdminLogin.h"
#include "ConsoleProtocol.h"
#include "FileTransferManager.h"

#include <gtest/gtest.h>

using namespace ConsoleProtocol;

namespace
{
class UpdateOfferTest : public NetServerFixture
{
protected:
    UpdateOfferTest() { parts.pUpdates = CFileTransferManager::Instance(); }

    static void SetUpTestSuite()
    {
        std::string folder = ProcessRoot() / "opt/halvendrix/Communication Manager/Updates/";
        TestRoot::WriteFile(folder + "HalvendrixConsole-7.31.1.exe", std::string(25000, 'i'));
        TestRoot::WriteFile(folder + "HalvendrixConsole-7.31.1.exe.sig", std::string(64, 's'));
        CFileTransferManager::InitInstance();
        ASSERT_TRUE(CFileTransferManager::Instance()->LoadFileIntoMemory(
            CString(folder + "HalvendrixConsole-7.31.1.exe")));
        CFileTransferManager::Instance()->SetUpdateMode();
    }

    CRefPtr<CNetServerSocket> LastConnection() { return Users().GetConnection(Users().GetUserIds().back()); }
};
} // namespace

TEST_F(UpdateOfferTest, AnOutOfDateConsoleIsOfferedTheSignedInstaller)
{
    CTestConsole console;
    ASSERT_TRUE(console.Connect(port));
    ASSERT_TRUE(console.Join("7.29.0", "201", "secret"));
    SSoftwareUpdateNeeded offer;
    ASSERT_TRUE(console.WaitForRecord(offer));
    EXPECT_EQ(offer.updateMode, 1);
    EXPECT_EQ(offer.packetSize, 10000);
    EXPECT_EQ(offer.packetCount, 3);
    EXPECT_EQ(offer.totalSize, 25000);
    EXPECT_EQ(offer.fileName, "HalvendrixConsole-7.31.1.exe");
    EXPECT_EQ(offer.updateVersion, "7.31.1");
    EXPECT_EQ(offer.signature.bytes, std::string(64, 's'));

    CRefPtr<CNetServerSocket> connection = LastConnection();
    ASSERT_TRUE(connection);
    const CUpdateOffer& remembered = connection->GetUpdateOffer();
    EXPECT_TRUE(remembered.m_bOffered);
    EXPECT_EQ(remembered.m_nUpdateMode, 1);
    EXPECT_TRUE(remembered.m_bCredentialsValid);
    EXPECT_EQ(remembered.m_strExtension, "201");
    EXPECT_FALSE(connection->IsLoggedIn()) << "an offer is no login";
}

TEST_F(UpdateOfferTest, AnOfferToWrongCredentialsAdmitsNobody)
{
    CTestConsole console;
    ASSERT_TRUE(console.Connect(port));
    ASSERT_TRUE(console.Join("7.0.0", "201", "wrong"));
    ASSERT_TRUE(console.WaitForMessage(SoftwareUpdateNeeded));
    CRefPtr<CNetServerSocket> connection = LastConnection();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->GetUpdateOffer().m_bOffered);
    EXPECT_FALSE(connection->GetUpdateOffer().m_bCredentialsValid);
    EXPECT_EQ(connection->GetUpdateOffer().m_strExtension, "");
}

TEST_F(UpdateOfferTest, TheBuiltInAdministratorIsNotOfferedTheInstaller)
{
    CTestConsole console;
    ASSERT_TRUE(console.Connect(port));
    const CBuiltInAdminLogin admin = BuiltInLogin();
    ASSERT_TRUE(console.Join("1.0.0", admin.m_szUserName.str(), admin.m_szPassword.str()));
    SIncompatibleClientVersion incompatible;
    ASSERT_TRUE(console.WaitForRecord(incompatible));
    EXPECT_EQ(incompatible.updateVersion, "7.31.1");
    EXPECT_FALSE(LastConnection()->GetUpdateOffer().m_bOffered);
}

// Declining an offer admits valid credentials only, so a join that brings an offer tests its
// password: five wrong ones close the connection as five failed logins do.
TEST_F(UpdateOfferTest, PasswordsTriedThroughTheOfferCountAsLogins)
{
    CTestConsole console;
    ASSERT_TRUE(console.Connect(port));
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(console.Join("7.0.0", "201", "guess" + std::to_string(i)));
        ASSERT_TRUE(console.WaitForMessage(SoftwareUpdateNeeded)) << i;
    }
    EXPECT_TRUE(console.WaitForDisconnect());
}
