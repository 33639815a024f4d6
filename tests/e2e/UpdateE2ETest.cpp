// An out-of-date console downloads the installer that the Communications Manager holds: offered
// with its detached signature, sent in bursts of packets that the console confirms, and the
// console's decline or abort of a mandatory update admits nothing.
#include "E2ESupport.h"
#include "UpdateFiles.h"

#include <list>
#include <random>
#include <sodium.h>
#include <sys/stat.h>

using namespace ConsoleProtocol;

namespace
{
class UpdateE2ETest : public ::testing::Test
{
protected:
    // Puts a signed installer of the given size in the site's "Updates" folder and starts the site.
    void StartWithInstaller(size_t nBytes)
    {
        ASSERT_EQ(sodium_init() >= 0, true);
        crypto_sign_keypair(publicKey, secretKey);
        installer.resize(nBytes);
        std::mt19937 random(7);
        for (char& c : installer)
            c = static_cast<char>(random());
        std::list<std::string> names;
        FetchFileUpdateNames(names);
        std::string folder = site.root / "opt/halvendrix/Communication Manager/Updates";
        mkdir(folder.c_str(), 0755);
        std::string path = folder + "/" + names.front();
        TestRoot::WriteFile(path, installer);
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(installer.data()),
                             installer.size(), secretKey);
        TestRoot::WriteFile(path + ".sig", std::string(reinterpret_cast<char*>(signature), sizeof signature));
        ASSERT_TRUE(site.Start()) << site.Log();
        console = site.Connect();
        ASSERT_TRUE(console);
    }

    bool Verifies(const std::string& bytes, const std::string& signature)
    {
        return signature.size() == crypto_sign_BYTES &&
               crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                           publicKey) == 0;
    }

    // The packets received from position from on, in arrival order.
    std::vector<SFileTransferPacket> Packets(size_t from = 0)
    {
        std::vector<SFileTransferPacket> packets;
        std::vector<CNetMessage> messages = console->Messages();
        for (size_t i = from; i < messages.size(); ++i)
            if (messages[i].GetId() == FileTransferPacket)
                packets.push_back(ReadRecord<SFileTransferPacket>(messages[i]));
        return packets;
    }

    SSoftwareUpdateNeeded Offer()
    {
        SSoftwareUpdateNeeded offer;
        EXPECT_EQ(console->Login("201", SiteUser("201").password.c_str(), "7.0.0"), SoftwareUpdateNeeded);
        EXPECT_TRUE(console->WaitForRecord(offer, 1000));
        return offer;
    }

    CSiteUnderTest site;
    std::unique_ptr<CScriptedConsole> console;
    std::string installer;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};
} // namespace

TEST_F(UpdateE2ETest, AnOutOfDateConsoleDownloadsTheSignedInstaller)
{
    StartWithInstaller(25000);
    SSoftwareUpdateNeeded offer = Offer();
    EXPECT_EQ(offer.updateMode, 1);
    EXPECT_EQ(offer.packetSize, 10000);
    EXPECT_EQ(offer.packetCount, 3);
    EXPECT_EQ(offer.totalSize, 25000);
    EXPECT_EQ(offer.updateVersion, "7.31.1");
    EXPECT_TRUE(Verifies(installer, offer.signature.bytes)) << "the offer carries the installer's signature";

    // A mandatory update is not declined or aborted into the site.
    SSoftwareUpdateNeededResponse decline;
    decline.accept = 0;
    ASSERT_TRUE(console->SendRecord(decline));
    SAbortTransferRequest abort;
    abort.updateKind = 2;
    ASSERT_TRUE(console->SendRecord(abort));
    ASSERT_EQ(console->Login("201", "wrong", "7.31.1"), RepeatInitialExtensionLoadPromptPassword);
    EXPECT_EQ(console->Count(ServerProvisioningData), 0u);
    EXPECT_EQ(console->Count(InitialExtensionLoad), 0u);

    // Accepted: the packets and the end, without waiting for a confirmation.
    ASSERT_EQ(console->Login("201", SiteUser("201").password.c_str(), "7.0.0"), SoftwareUpdateNeeded);
    size_t mark = console->Count();
    SSoftwareUpdateNeededResponse accept;
    accept.accept = 1;
    ASSERT_TRUE(console->SendRecord(accept));
    ASSERT_TRUE(console->WaitForMessage(FileTransferFinished, 10000, nullptr, mark));
    std::string received;
    int expected = 0;
    for (const SFileTransferPacket& packet : Packets(mark))
    {
        EXPECT_EQ(packet.index, expected++);
        EXPECT_EQ(packet.byteCount, static_cast<int>(packet.bytes.bytes.size()));
        received += packet.bytes.bytes;
    }
    EXPECT_EQ(expected, 3);
    EXPECT_TRUE(received == installer);
    EXPECT_TRUE(Verifies(received, offer.signature.bytes));
}

TEST_F(UpdateE2ETest, ALongInstallerComesInBurstsThatTheConsoleConfirms)
{
    StartWithInstaller(10000 * 1000 + 1); // 1001 packets
    SSoftwareUpdateNeeded offer = Offer();
    ASSERT_EQ(offer.packetCount, 1001);
    size_t mark = console->Count();
    SSoftwareUpdateNeededResponse accept;
    accept.accept = 1;
    ASSERT_TRUE(console->SendRecord(accept));
    // Packets 0 to 1000 come at once; the end waits for the confirmation of the last of them.
    ASSERT_TRUE(console->WaitUntil(
        [&](const std::vector<CNetMessage>& m)
        {
            size_t n = 0;
            for (size_t i = mark; i < m.size(); ++i)
                n += m[i].GetId() == FileTransferPacket;
            return n == 1001;
        },
        30000));
    SFileTransferPacketResponse confirm;
    confirm.index = 999; // not the last one sent: nothing follows
    ASSERT_TRUE(console->SendRecord(confirm));
    confirm.index = 1000;
    ASSERT_TRUE(console->SendRecord(confirm));
    ASSERT_TRUE(console->WaitForMessage(FileTransferFinished, 10000, nullptr, mark));
    EXPECT_EQ(console->Count(FileTransferFinished), 1u);
    EXPECT_EQ(console->Count(FileTransferPacket), 1001u);
    std::string received;
    for (const SFileTransferPacket& packet : Packets(mark))
        received += packet.bytes.bytes;
    EXPECT_TRUE(received == installer);
}
