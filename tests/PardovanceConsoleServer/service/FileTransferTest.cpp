// The console installer: which file of the "Updates" folder is chosen, its signature, and its
// packets of 10000 bytes.
#include "ConsoleUpdateSource.h"
#include "FileTransferManager.h"
#include "Logger.h"
#include "ServerServiceApp.h"
#include "ServiceTestSupport.h"
#include "UpdateFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sodium.h>

namespace
{
// Flushing comes first because messages still buffered would be missing from the file. The whole
// current log is returned, so a search can also match a message written by an earlier step; a test
// that needs a new message must look for text no earlier step logs.
std::string LogText()
{
    Logger::Instance().Flush();
    return TestRoot::ReadFile(Logger::Instance().CurrentPath());
}

// Builds content that can be recomputed from the size alone and in which packets differ from each
// other: bytes 0, 10000 and 20000 are 0, 151 and 47 (10000 * 7 + 39 = 70039, whose low byte is
// 151). A packet sent twice or in the wrong order therefore shows when the joined packets are
// compared.
std::string Bytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class FileTransferTest : public ::testing::Test
{
protected:
    FileTransferTest()
    {
        // sodium_init returns 1, not 0, when the library is already initialised, which happens
        // from the second test of a process on; only -1 is a failure. It has to run before the key
        // pair is made.
        EXPECT_EQ(sodium_init() >= 0, true);
        crypto_sign_keypair(publicKey, secretKey);
        RecordInstallation(root);
    }

    // Writes an installer and, when asked, its detached signature made with the test's key.
    std::string WriteInstaller(const std::string& name, const std::string& content, bool signature = true)
    {
        // The name is appended directly, so this relies on the slash that ends the updates path.
        std::string path = updates + name;
        TestRoot::WriteFile(path, content);
        if (signature)
        {
            // A detached signature has a fixed length of 64 bytes, so the length output is not
            // needed and null is passed.
            unsigned char sig[crypto_sign_BYTES];
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(content.data()),
                                 content.size(), secretKey);
            // The size is given explicitly because a signature may contain zero bytes, at which a
            // plain C string would end.
            TestRoot::WriteFile(path + ".sig", std::string(reinterpret_cast<char*>(sig), sizeof sig));
        }
        return path;
    }

    // Must stay declared before the updates path, which is initialised from it.
    TestRoot root;
    std::string updates = root / "opt/halvendrix/Communication Manager/Updates/";
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};
} // namespace

TEST_F(FileTransferTest, PacketsAreTenThousandBytesWithTheRemainderLast)
{
    // The packet count is size / 10000 + 1: 25000 gives 3 with 5000 bytes last, and 20000 also
    // gives 3, the last one empty. An empty file still has one packet, of length 0.
    const struct
    {
        size_t size;
        std::vector<int> packets;
    } cases[] = {
        {25000, {10000, 10000, 5000}}, {20000, {10000, 10000, 0}}, {0, {0}}, {1, {1}}, {9999, {9999}},
    };
    for (const auto& c : cases)
    {
        std::string content = Bytes(c.size);
        std::string path = WriteInstaller("HalvendrixConsole7.31.001.deb", content);
        // A new manager for each size, so that the check before loading really meets one that
        // holds nothing.
        CFileTransferManager manager;
        char buffer[CFileTransferManager::PACKET_SIZE];
        EXPECT_EQ(manager.GetPacket(0, buffer), -1) << "nothing loaded yet";
        ASSERT_TRUE(manager.LoadFileIntoMemory(path)) << c.size;
        EXPECT_TRUE(manager.IsUpgradeAvailable());
        EXPECT_EQ(manager.GetTotalSize(), static_cast<int>(c.size));
        ASSERT_EQ(manager.GetNumberOfPackets(), static_cast<int>(c.packets.size())) << c.size;
        EXPECT_EQ(manager.GetFileName(), "HalvendrixConsole7.31.001.deb");
        std::string joined;
        for (size_t i = 0; i < c.packets.size(); ++i)
        {
            int length = manager.GetPacket(static_cast<int>(i), buffer);
            EXPECT_EQ(length, c.packets[i]) << c.size << " packet " << i;
            // An error result of -1 is clamped to 0; cast to size_t it would become a huge length
            // and read far beyond the buffer.
            joined.append(buffer, static_cast<size_t>(std::max(length, 0)));
        }
        EXPECT_EQ(joined, content);
        EXPECT_EQ(manager.GetPacket(-1, buffer), -1);
        // Valid indexes run from 0 to the count minus 1. Outside them the answer is -1, which
        // stays distinct from the 0 of an empty last packet.
        EXPECT_EQ(manager.GetPacket(manager.GetNumberOfPackets(), buffer), -1);
        // The signature travels as it is and verifies against the vendor's key.
        std::string signature = manager.GetSignature();
        ASSERT_EQ(signature.size(), CFileTransferManager::SIGNATURE_SIZE);
        // Verified over the joined packets rather than the original content: the signature covers
        // the whole installer, so a receiver can check it only after putting all packets together.
        EXPECT_EQ(crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                              reinterpret_cast<const unsigned char*>(joined.data()),
                                              joined.size(), publicKey),
                  0);
    }
}

TEST_F(FileTransferTest, AnInstallerWithoutItsSignatureIsNotOffered)
{
    std::string path = WriteInstaller("HalvendrixConsole7.31.001.deb", Bytes(12345), false);
    CFileTransferManager manager;
    EXPECT_FALSE(manager.LoadFileIntoMemory(path));
    EXPECT_FALSE(manager.IsUpgradeAvailable());
    // Nothing loaded is reported as -1, unlike a loaded empty installer, which has size 0 and one
    // packet.
    EXPECT_EQ(manager.GetTotalSize(), -1);
    EXPECT_EQ(manager.GetNumberOfPackets(), -1);

    // A signature file that exists but has the wrong length is refused as well, and the log names
    // both lengths.
    TestRoot::WriteFile(path + ".sig", "short");
    EXPECT_FALSE(manager.LoadFileIntoMemory(path));
    EXPECT_FALSE(manager.IsUpgradeAvailable());
    EXPECT_NE(LogText().find("holds 5 bytes, not 64"), std::string::npos);

    EXPECT_FALSE(manager.LoadFileIntoMemory(updates + "missing.deb"));
    EXPECT_NE(LogText().find("Error opening installer file " + updates + "missing.deb, error is "),
              std::string::npos);
    EXPECT_EQ(manager.GetSignature(), "");
}

TEST_F(FileTransferTest, OnlyThisVersionsInstallerIsChosenAndNoFolderMeansNoUpdate)
{
    EXPECT_EQ(GetFullPathForUpdates(), updates);
    std::list<std::string> names;
    FetchFileUpdateNames(names);
    // Lists are compared element by element, so the order of the two accepted names is checked
    // too.
    EXPECT_EQ(names, (std::list<std::string>{"HalvendrixConsole7.31.001.deb",
                                             "HalvendrixConsole_Only_7.31.001.deb"}));
    EXPECT_EQ(GetFileNameFromPath("/opt/Updates/HalvendrixConsole7.31.001.deb"),
              "HalvendrixConsole7.31.001.deb");
    EXPECT_EQ(GetFileNameFromPath("HalvendrixConsole7.31.001.deb"), "");
    // A slash alone is not enough for a name to be returned: this short path gives an empty one,
    // as does a name without a folder.
    EXPECT_EQ(GetFileNameFromPath("/x"), "");
    EXPECT_EQ(GetFileNameFromPath(""), "");

    // Each entry misses by one trait: build number, letter case, extension, or being a folder. The
    // first two still appear in the listing below; the last two do not.
    WriteInstaller("HalvendrixConsole7.31.002.deb", "other build");
    WriteInstaller("halvendrixconsole7.31.001.deb", "wrong case");
    WriteInstaller("HalvendrixConsole7.31.001.msi", "wrong type");
    std::filesystem::create_directories(updates + "HalvendrixConsoleFolder.deb");
    CServerServiceParts parts;
    parts.updates = std::make_shared<CConsoleUpdateSource>();
    CServerServiceApp app(parts);
    CString path = "unchanged";
    EXPECT_FALSE(app.IsUpdateAvailable(path));
    // When there is no update the caller's path is left as it was, so only the return value tells
    // the outcome.
    EXPECT_EQ(path, "unchanged");
    // The list still holds the two accepted names from above; the comparison below shows that the
    // call replaces its contents instead of adding to them.
    GetUpdates(names);
    names.sort();
    EXPECT_EQ(names,
              (std::list<std::string>{"HalvendrixConsole7.31.002.deb", "halvendrixconsole7.31.001.deb"}))
        << "listed, but neither is chosen";

    WriteInstaller("HalvendrixConsole_Only_7.31.001.deb", "only");
    WriteInstaller("HalvendrixConsole7.31.001.deb", "full");
    GetUpdates(names);
    // A directory listing has no guaranteed order, so the expected winner is taken from the
    // listing itself instead of being fixed in the test.
    std::string first;
    for (const std::string& name : names)
        if (name == "HalvendrixConsole_Only_7.31.001.deb" || name == "HalvendrixConsole7.31.001.deb")
        {
            first = name;
            break;
        }
    // The same app object now finds the installers added after its first answer, so that earlier
    // refusal was not kept.
    ASSERT_TRUE(app.IsUpdateAvailable(path));
    EXPECT_EQ(path, updates + first) << "the first accepted name in listing order";

    // Without the folder nothing is offered, wherever the process runs.
    std::filesystem::remove_all(updates);
    GetUpdates(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(app.IsUpdateAvailable(path));
    EXPECT_NE(LogText().find("No updates directory was found."), std::string::npos);
}

TEST_F(FileTransferTest, StartUpLoadsTheSignedInstallerAndSetsTheMandatoryMode)
{
    // systemd passes a service its notification socket in this variable; with it removed, start-up
    // has no such socket to report to.
    unsetenv("NOTIFY_SOCKET");
    std::string content = Bytes(31234);
    WriteInstaller("HalvendrixConsole_Only_7.31.001.deb", content);
    CServerServiceParts parts;
    parts.updates = std::make_shared<CConsoleUpdateSource>();
    CServerServiceApp app(parts);
    app.SetCommandLine(0, nullptr);
    ASSERT_TRUE(app.InitInstance());
    CFileTransferManager* manager = CFileTransferManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsUpgradeAvailable());
    EXPECT_EQ(manager->GetUpdateMode(), CFileTransferManager::UPDATE_MODE_MANDATORY);
    // 31234 bytes make three full packets and a last one of 1234.
    EXPECT_EQ(manager->GetNumberOfPackets(), 4);
    EXPECT_EQ(manager->GetFileName(), "HalvendrixConsole_Only_7.31.001.deb");
    app.ExitInstance();

    CFileTransferManager::InitInstance();
    // The manager belongs to the process, not to the app: the same object is still there after
    // ExitInstance, so what it loaded can be seen by tests that run later in this process.
    EXPECT_EQ(CFileTransferManager::Instance(), manager) << "a second InitInstance keeps the first";
    EXPECT_NE(LogText().find("Initializing the singleton again!!!!!!!"), std::string::npos);
}
