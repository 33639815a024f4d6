// An out-of-date console downloads the installer that the Communications Manager holds, placed and
// signed by scripts/publish-update (the console package of the build when there is one): offered
// with its detached signature, sent in bursts of packets that the console confirms, and the
// console's decline or abort of a mandatory update admits nothing.
#include "E2ESupport.h"
#include "UpdateFiles.h"

#include "ProcessRunner.h"

#include <filesystem>
#include <list>
#include <random>
#include <sodium.h>
#include <sys/stat.h>

using namespace ConsoleProtocol;

namespace
{
// The console package scripts/package made in this build, or "" when there is none.
std::string PackagedConsole()
{
    std::error_code ec;
    std::string newest;
    std::filesystem::file_time_type newestTime;
    for (const auto& entry :
         std::filesystem::directory_iterator(TestRoot::BinDir() + "/../packages", ec))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("halvendrix-console_", 0) != 0 || entry.path().extension() != ".deb")
            continue;
        if (newest.empty() || entry.last_write_time(ec) > newestTime)
        {
            newest = entry.path().string();
            newestTime = entry.last_write_time(ec);
        }
    }
    return newest;
}

class UpdateE2ETest : public ::testing::Test
{
protected:
    // Runs a tool of the build or a script of the source tree; its output, ASSERTed to succeed.
    std::string Run(const std::vector<std::string>& argv)
    {
        std::vector<std::string> command{"env", "HALVENDRIX_BIN=" + TestRoot::BinDir()};
        command.insert(command.end(), argv.begin(), argv.end());
        int code = -1;
        std::string output;
        EXPECT_TRUE(CProcessRunner::Run(command, code, &output)) << output;
        EXPECT_EQ(code, 0) << argv.front() << ": " << output;
        return output;
    }

    // Hands the installer out as the vendor does: a fresh update key, and scripts/publish-update
    // signing the installer into the site's "Updates" folder. Then starts the site.
    void StartWithInstaller(const std::string& bytes)
    {
        ASSERT_EQ(sodium_init() >= 0, true);
        installer = bytes;
        const std::string key = site.root / "vendor-update.key";
        const std::string tool = TestRoot::BinDir() + "/updatesign";
        std::string hex = Run({tool, "keygen", key});
        hex = hex.substr(0, hex.find_first_of("\r\n"));
        ASSERT_EQ(hex, Run({tool, "public", key}).substr(0, hex.size())) << "the key file gives the key made";
        size_t length = 0;
        ASSERT_EQ(sodium_hex2bin(publicKey, sizeof publicKey, hex.data(), hex.size(), nullptr, &length, nullptr), 0);
        ASSERT_EQ(length, sizeof publicKey);
        const std::string package = site.root / "halvendrix-console.deb";
        TestRoot::WriteFile(package, installer);
        std::string placed = Run({TestRoot::SourceDir() + "/scripts/publish-update", "--key", key, "--root",
                                  site.root.Path(), package});
        std::list<std::string> names;
        FetchFileUpdateNames(names);
        EXPECT_NE(placed.find("/Communication Manager/Updates/" + names.front()), std::string::npos) << placed;
        ASSERT_TRUE(site.Start()) << site.Log();
        console = site.Connect();
        ASSERT_TRUE(console);
    }

    // An installer of that many bytes that no package is made of.
    static std::string Bytes(size_t nBytes)
    {
        std::string bytes(nBytes, '\0');
        std::mt19937 random(7);
        for (char& c : bytes)
            c = static_cast<char>(random());
        return bytes;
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
};
} // namespace

TEST_F(UpdateE2ETest, AnOutOfDateConsoleDownloadsTheSignedInstaller)
{
    // The console package of this build when scripts/package made one, else a stand-in.
    const std::string packaged = PackagedConsole();
    if (packaged.empty())
        StartWithInstaller(Bytes(25000));
    else
        StartWithInstaller(TestRoot::ReadFile(packaged));
    const int packets = static_cast<int>(installer.size() / 10000 + 1);
    SSoftwareUpdateNeeded offer = Offer();
    EXPECT_EQ(offer.updateMode, 1);
    EXPECT_EQ(offer.packetSize, 10000);
    EXPECT_EQ(offer.packetCount, packets);
    EXPECT_EQ(offer.totalSize, static_cast<int>(installer.size()));
    EXPECT_EQ(offer.fileName, "HalvendrixConsole7.31.001.deb");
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
    EXPECT_EQ(expected, packets);
    EXPECT_TRUE(received == installer);
    EXPECT_TRUE(Verifies(received, offer.signature.bytes));
}

TEST_F(UpdateE2ETest, ALongInstallerComesInBurstsThatTheConsoleConfirms)
{
    StartWithInstaller(Bytes(10000 * 1000 + 1)); // 1001 packets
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
