// The console update download: the offer and its question, packets stored in order and
// acknowledged, the signature and size checks, the installer file, and what happens to offers
// and packets that do not fit.
#include "ClientUpdateDownload.h"
#include "ConsoleTestSupport.h"

#include <sodium.h>

#include <filesystem>
#include <sys/stat.h>

using namespace ConsoleProtocol;

namespace
{
// Writes two lowercase digits per byte, the high half first, so 0xAF becomes "af" and a key of n
// bytes gives 2n characters. SetUp writes the signing key file in this form.
std::string Hex(const unsigned char* data, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i)
    {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Plays the Communications Manager's side of a download: it offers an update, sends the packets
// and reads back what the console answered. Each test gets a new key pair and new folders, so a
// test may replace or remove the key file without touching the others.
class UpdateDownload : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        // sodium_init returns 1 when the library is already initialised, which happens from the
        // second test on, so only a negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_publicKey, m_secretKey);
        m_consoleFolder = *m_root / "opt/halvendrix/Console";
        m_tempFolder = *m_root / "tmp";
        std::filesystem::create_directories(m_consoleFolder);
        std::filesystem::create_directories(m_tempFolder);
        // The installed public key matches m_secretKey, so offers signed by Sign verify unless a
        // test changes this file.
        TestRoot::WriteFile(m_consoleFolder + "/UpdateSigningKey.pub",
                            Hex(m_publicKey, sizeof m_publicKey) + "\n");
        m_model->GetUpdate().SetUpdateFolders(m_tempFolder, m_consoleFolder);
        // Gives the 25 bytes "A" to "Y". In packets of 10 that makes 10, 10 and 5 bytes, so the
        // last packet is a short one.
        for (int i = 0; i < 25; ++i)
            m_installer += static_cast<char>('A' + i);
        LogIn("201");
        // Drops what the login sent, so Acks, Answer and SentAll see only the traffic of the
        // update.
        ClearSent();
    }
    // Makes a detached signature over the raw installer bytes. Its length is fixed, hence the null
    // length argument, and the string is built with an explicit size because a signature may
    // contain zero bytes.
    std::string Sign(const std::string& data)
    {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                             data.size(), m_secretKey);
        return std::string(reinterpret_cast<char*>(signature), sizeof signature);
    }
    // The defaults describe m_installer exactly: 25 bytes in 3 packets of 10. Mode 1 is a
    // mandatory update and mode 2 an optional one. The signature covers the real m_installer
    // whatever size, count or name is passed.
    CQWDMessage Offer(int mode, const char* version = "7.32.000",
                      const char* name = "HalvendrixConsole-7.32.run", int size = 25, int count = 3)
    {
        return MessageOf(SSoftwareUpdateNeeded{.updateMode = mode,
                                               .packetSize = 10,
                                               .packetCount = count,
                                               .totalSize = size,
                                               .fileName = name,
                                               .updateVersion = version,
                                               .signature = ConsoleProtocol::Buffer{Sign(m_installer)}});
    }
    // Cuts the packet out of m_installer at index * 10, so index 2 starts at byte 20 and carries
    // the remaining 5 bytes. Index 3 would start at 30, past the end, and substr would throw.
    void Packet(int index)
    {
        std::string part = m_installer.substr(static_cast<size_t>(index) * 10, 10);
        m_model->OnMessage(MessageOf(SFileTransferPacket{.index = index,
                                                        .byteCount = static_cast<int>(part.size()),
                                                        .bytes = ConsoleProtocol::Buffer{part}}));
    }
    // Lists the acknowledged indexes in the order they were sent since the last ClearSent, so a
    // comparison also finds repeats and a wrong order.
    std::vector<int> Acks()
    {
        std::vector<int> acks;
        for (const CQWDMessage& m : Sent(FileTransferPacketResponse))
            acks.push_back(ReadAs<ConsoleProtocol::SFileTransferPacketResponse>(m).index);
        return acks;
    }
    // The last answer of the kind: whether the update is accepted, or the kind of update aborted.
    template <class Record> int Answer()
    {
        std::vector<CQWDMessage> answers = Sent(Record::kId);
        return answers.empty() ? -1 : ReadAs<Record>(answers.back()).*AnswerField<Record>();
    }
    // Picks the field to read by record type. The branch not taken is discarded at compile time,
    // so a record needs only the field named in its own branch; a further record type would fall
    // to updateKind.
    template <class Record> static constexpr int32_t Record::*AnswerField()
    {
        if constexpr (std::is_same_v<Record, ConsoleProtocol::SSoftwareUpdateNeededResponse>)
            return &Record::accept;
        else
            return &Record::updateKind;
    }

    unsigned char m_publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secretKey[crypto_sign_SECRETKEYBYTES];
    std::string m_consoleFolder;
    std::string m_tempFolder;
    std::string m_installer;
};
} // namespace

// The expectations are tied to the console's own version: 7.31.001 counts as equal, and so not
// older, while 7.31 without its last part is older. An earlier part outweighs a later one, as in
// 7.30.999. Empty or unreadable text counts as older.
TEST_F(UpdateDownload, VersionComparison)
{
    const std::pair<const char*, bool> cases[] = {
        {"7.30.999", true}, {"7.31.001", false}, {"7.31", true},     {"8", false},
        {"", true},         {"7.31.002", false}, {"6.99.999", true}, {"garbage", true}};
    for (const auto& [version, older] : cases)
        EXPECT_EQ(m_model->GetUpdate().IsTheirVersionOlderThanMine(version), older) << version;
}

TEST_F(UpdateDownload, TheQuestionDependsOnModeAndVersion)
{
    struct Case
    {
        int mode;
        const char* version;
        const char* text;
    };
    const Case cases[] = {
        {1, "7.30.000",
         "Your Halvendrix Console is not supported by the Communications Manager you are trying to connect. "
         "Do "
         "you want to revert to the supported version 7.30.000?\nSelect 'Yes' to start the installation or "
         "'No' "
         "to exit the application and perform the update at a later time."},
        {1, "7.32.000",
         "Your Halvendrix Console needs to be updated to version 7.32.000.\nSelect 'Yes' to start the "
         "installation "
         "or 'No' to exit the application and perform the update at a later time."},
        {2, "7.30.000",
         "Your Halvendrix Console is not supported by the Communications Manager you are trying to connect. "
         "Do "
         "you want to revert to the supported version 7.30.000?\nSelect 'Yes' to start the installation or "
         "'No' "
         "to resume running the application."},
        {2, "7.32.000",
         "Your Halvendrix Console needs to be updated to version 7.32.000.\nSelect 'Yes' to start the "
         "installation "
         "or 'No' to resume running the application."},
    };
    for (const Case& c : cases)
    {
        m_view.m_boxes.clear();
        // The answer has to be set before the offer arrives, because the question has been asked
        // and answered by the time OnMessage returns.
        m_view.m_boxAnswers = {IDNO};
        m_model->OnMessage(Offer(c.mode, c.version));
        ASSERT_FALSE(m_view.m_boxes.empty()) << c.version;
        EXPECT_EQ(m_view.m_boxes[0].text, c.text);
        // The mask leaves only the button set, so an icon or default button in the type does not
        // disturb the comparison.
        EXPECT_EQ(m_view.m_boxes[0].type & MB_TYPEMASK, MB_YESNO);
        if (c.mode == 1)
            break; // declining a mandatory update ends the console
    }
}

// Follows one download from offer to exit. The user's consent sends the acceptance and opens the
// progress window, stored packets move that window on, and the finish message sets off the checks,
// the writing of the file and the end of the console.
TEST_F(UpdateDownload, AVerifiedDownloadIsWrittenForTheInstallerAndTheConsoleCloses)
{
    m_model->OnMessage(Offer(1));
    EXPECT_EQ(Answer<ConsoleProtocol::SSoftwareUpdateNeededResponse>(), 1);
    auto windows = m_view.Threads("client-update");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->m_nTimeout, 3); // the packet count

    Packet(0);
    Packet(0); // a repeat is neither stored nor acknowledged
    Packet(2); // nor is a jump
    Packet(1);
    Packet(2);
    // Once packet 0 is stored only index 1 is taken, so the early 2 is dropped and has to be sent
    // again after 1. Five packets arrive and three are acknowledged.
    EXPECT_EQ(Acks(), (std::vector<int>{0, 1, 2}));
    // The window is told of stored packets only; counting the repeat or the jump would give five
    // posts and run past its range of 3.
    ASSERT_EQ(windows[0]->m_posted.size(), 3u);
    EXPECT_EQ(windows[0]->m_posted[2].second, 2u);

    m_model->OnMessage(Msg(FileTransferFinished));
    EXPECT_TRUE(windows[0]->HasEnded());
    CString path = m_model->GetUpdate().GetInstallerToRun();
    // An empty path means there is nothing to start. The checks below take the path apart, so the
    // test stops here without one.
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_EQ(std::filesystem::path(path.str()).filename(), "HalvendrixConsole-7.32.run");
    EXPECT_EQ(TestRoot::ReadFile(path.str()), m_installer);
    // In a folder of its own that only the user can enter.
    struct stat folder;
    ASSERT_EQ(stat(std::filesystem::path(path.str()).parent_path().c_str(), &folder), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(m_model->GetLink().IsExiting());
    ASSERT_EQ(m_view.m_endResults.size(), 1u);
    EXPECT_EQ(m_view.m_endResults[0], IDOK);
}

TEST_F(UpdateDownload, ABadSignatureOrAShortDownloadIsDiscarded)
{
    // The installer signed by another key.
    unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES];
    unsigned char otherSecret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPublic, otherSecret);
    // The offer is still signed with the fixture's secret key; it is the installed public key that
    // no longer belongs to it. The swap comes after SetUpdateFolders, so this also shows that the
    // key is not kept from that call.
    TestRoot::WriteFile(m_consoleFolder + "/UpdateSigningKey.pub", Hex(otherPublic, sizeof otherPublic));
    m_model->OnMessage(Offer(2));
    Packet(0);
    Packet(1);
    Packet(2);
    // All 25 bytes have arrived by now, so the signature alone is what fails.
    m_model->OnMessage(Msg(FileTransferFinished));
    EXPECT_TRUE(m_model->GetUpdate().GetInstallerToRun().IsEmpty());
    ASSERT_FALSE(m_view.m_boxes.empty());
    EXPECT_EQ(m_view.m_boxes.back().text,
              "The downloaded file is corrupted. Please try again. The application will exit now.");
    // The update was optional, but once accepted, a failed check ends the console all the same.
    EXPECT_TRUE(m_model->GetLink().IsExiting());
    // Neither the rejected bytes nor the folder made for them may stay behind.
    EXPECT_TRUE(std::filesystem::is_empty(m_tempFolder));
}

// The end is announced after 10 of the 25 bytes. The missing packets are not waited for: no
// installer is offered and the console exits.
TEST_F(UpdateDownload, AShortDownloadIsDiscarded)
{
    m_model->OnMessage(Offer(2));
    Packet(0);
    m_model->OnMessage(Msg(FileTransferFinished));
    EXPECT_TRUE(m_model->GetUpdate().GetInstallerToRun().IsEmpty());
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

// The bytes and the signature are both good here, but without a key nothing can confirm them. A
// missing key must count as a failed check, not as a check to leave out.
TEST_F(UpdateDownload, NoInstalledKeyMeansNoInstaller)
{
    std::filesystem::remove(m_consoleFolder + "/UpdateSigningKey.pub");
    m_model->OnMessage(Offer(2));
    Packet(0);
    Packet(1);
    Packet(2);
    m_model->OnMessage(Msg(FileTransferFinished));
    EXPECT_TRUE(m_model->GetUpdate().GetInstallerToRun().IsEmpty());
}

// The optional offer has to come first: declining it leaves the console running, so the mandatory
// one can still be asked, while the reverse order would start with an exiting console.
TEST_F(UpdateDownload, DecliningAnOptionalUpdateKeepsTheConsoleAndAMandatoryOneLogsOut)
{
    m_view.m_boxAnswers = {IDNO};
    m_model->OnMessage(Offer(2));
    EXPECT_EQ(Answer<ConsoleProtocol::SSoftwareUpdateNeededResponse>(), 0);
    EXPECT_FALSE(m_model->GetLink().IsExiting());

    m_view.m_boxAnswers = {IDNO};
    m_model->OnMessage(Offer(1));
    EXPECT_EQ(m_view.m_programs.size(), 1u);
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(UpdateDownload, CancellingTheDownload)
{
    m_model->OnMessage(Offer(2));
    Packet(0);
    // The window's cancel comes from its own thread and runs on the console's.
    auto windows = m_view.Threads("client-update");
    ASSERT_EQ(windows.size(), 1u);
    // m_handBack only hands the cancel over; Pump then runs it on the console's thread. Without
    // Pump the abort would not have been sent yet.
    windows[0]->m_handBack();
    Pump();
    // The abort names the mode of the offer it belongs to, 2 here and 1 for the mandatory update
    // below.
    EXPECT_EQ(Answer<ConsoleProtocol::SAbortTransferRequest>(), 2);
    EXPECT_TRUE(windows[0]->m_bEnded);
    EXPECT_FALSE(m_model->GetLink().IsExiting());
    // Packets after the cancel are ignored.
    ClearSent();
    // Index 1 is the very packet that was due next, so only the cancel can be the reason it is not
    // acknowledged.
    Packet(1);
    EXPECT_TRUE(Acks().empty());

    // A second cancel of the ended window finds nothing to cancel.
    ClearSent();
    windows[0]->m_handBack();
    Pump();
    EXPECT_TRUE(SentAll().empty());

    // A cancelled download leaves room for a new offer. This time the cancel is called directly,
    // with no Pump needed, and because the update is mandatory the console exits.
    m_model->OnMessage(Offer(1));
    m_model->GetUpdate().OnUpdateClientCancelled();
    EXPECT_EQ(Answer<ConsoleProtocol::SAbortTransferRequest>(), 1);
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

// An unusable offer is answered with 0 and one message box, and no progress window opens. As the
// updates are optional, the console is still running after all the cases.
TEST_F(UpdateDownload, OffersThatCannotBeUsedAreRefused)
{
    struct Case
    {
        const char* why;
        int size;
        int count;
        const char* name;
        bool signature;
    };
    // For "count does not fit", 25 bytes in packets of 10 need 3 packets, not 7.
    const Case cases[] = {{"negative size", -1, 3, "a.run", true},
                          {"huge size", 0x7FFFFFFF, 214749, "a.run", true},
                          {"count does not fit", 25, 7, "a.run", true},
                          {"name is a parent folder", 25, 3, "..", true},
                          {"name with a control character", 25, 3, "a\nb.run", true},
                          {"no signature", 25, 3, "a.run", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        ClearSent();
        m_view.m_boxes.clear();
        // Built by hand because Offer always attaches a signature, and one case needs an empty
        // one.
        m_model->OnMessage(MessageOf(SSoftwareUpdateNeeded{
            .updateMode = 2,
            .packetSize = 10,
            .packetCount = c.count,
            .totalSize = c.size,
            .fileName = c.name,
            .updateVersion = "7.32.000",
            .signature = ConsoleProtocol::Buffer{c.signature ? Sign(m_installer) : std::string()}}));
        EXPECT_EQ(Answer<ConsoleProtocol::SSoftwareUpdateNeededResponse>(), 0);
        ASSERT_EQ(m_view.m_boxes.size(), 1u);
        EXPECT_TRUE(m_view.Threads("client-update").empty());
    }
    EXPECT_FALSE(m_model->GetLink().IsExiting());
}

// Both kinds of slash separate folders, and only what follows the last one is kept. "dir/" has
// nothing after it and gives an empty name, while a leading dot as in ".bashrc" belongs to the
// name.
TEST_F(UpdateDownload, APathInTheNameIsReducedToItsBaseName)
{
    EXPECT_EQ(CClientUpdateDownload::PlainFileName("../../home/user/.bashrc"), ".bashrc");
    EXPECT_EQ(CClientUpdateDownload::PlainFileName("C:\\Temp\\setup.exe"), "setup.exe");
    EXPECT_EQ(CClientUpdateDownload::PlainFileName("dir/"), "");
    m_model->OnMessage(Offer(2, "7.32.000", "../../evil.run"));
    Packet(0);
    Packet(1);
    Packet(2);
    m_model->OnMessage(Msg(FileTransferFinished));
    CString path = m_model->GetUpdate().GetInstallerToRun();
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_EQ(std::filesystem::path(path.str()).filename(), "evil.run");
    // The file lies exactly one folder below the temporary folder, so the "../../" of the offer
    // had no effect on where it was written.
    EXPECT_EQ(std::filesystem::path(path.str()).parent_path().parent_path(), m_tempFolder);
}

// Index and count would both be acceptable, as 10 more bytes stay within the 25. What is wrong is
// that the element holds 3 bytes, so trusting the count would read beyond them. Even an optional
// update then ends the console.
TEST_F(UpdateDownload, APacketThatDoesNotFitEndsTheDownload)
{
    m_model->OnMessage(Offer(2));
    Packet(0);
    // Count larger than the bytes the element carries.
    m_model->OnMessage(
        MessageOf(SFileTransferPacket{.index = 1, .byteCount = 10, .bytes = ConsoleProtocol::Buffer{"abc"}}));
    EXPECT_EQ(Answer<ConsoleProtocol::SAbortTransferRequest>(), 2);
    EXPECT_EQ(Acks(), (std::vector<int>{0}));
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

// 20 bytes are stored and 5 are left, so 10 more would make 30 of the announced 25. Count and
// bytes agree here, which leaves the total size as the only reason to refuse the packet.
TEST_F(UpdateDownload, TheLastPacketMayNotReachPastTheAnnouncedSize)
{
    m_model->OnMessage(Offer(2));
    Packet(0);
    Packet(1);
    m_model->OnMessage(MessageOf(SFileTransferPacket{
        .index = 2, .byteCount = 10, .bytes = ConsoleProtocol::Buffer{std::string(10, 'x')}}));
    EXPECT_EQ(Answer<ConsoleProtocol::SAbortTransferRequest>(), 2);
    EXPECT_EQ(Acks(), (std::vector<int>{0, 1}));
}

// Without an accepted offer there is no buffer to fill and no size to check, so the finish message
// must not be taken for a failed download, which would end the console.
TEST_F(UpdateDownload, PacketsAndTheEndWithoutAnAcceptedOfferAreIgnored)
{
    Packet(0);
    m_model->OnMessage(Msg(FileTransferFinished));
    EXPECT_TRUE(Acks().empty());
    EXPECT_FALSE(m_model->GetLink().IsExiting());
}

TEST_F(UpdateDownload, AnInstallerThatCannotBeWrittenIsNotStarted)
{
    // Only the temporary folder changes; the key is still found and the download verifies, so
    // writing the file is the one step that fails.
    m_model->GetUpdate().SetUpdateFolders(*m_root / "no/such/folder", m_consoleFolder);
    m_model->OnMessage(Offer(2));
    Packet(0);
    Packet(1);
    Packet(2);
    m_model->OnMessage(Msg(FileTransferFinished));
    EXPECT_TRUE(m_model->GetUpdate().GetInstallerToRun().IsEmpty());
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}
