// Log e-mailing: the archive of real log files, its name, the mail hand-over through a fake
// xdg-email first on PATH (which records its arguments and can fail), and the dialog's states.
#include "CEmailLogsDialog.h"
#include "CLogsArchive.h"
#include "LogFiles.h"
#include "CMessageBoxDialog.h"
#include "QtTestSupport.h"
#include "SendMapiMail.h"
#include "SplitBySeparator.h"
#include "TestRoot.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
struct Entry
{
    std::string name;
    std::string content;
};

std::vector<Entry> ReadArchive(const std::string& path)
{
    std::vector<Entry> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip))
    {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        EXPECT_EQ(info.compression_method, 8u) << name; // deflated
        std::string content(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        if (!content.empty())
            unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size()));
        unzCloseCurrentFile(zip);
        entries.push_back({name, content});
    }
    unzClose(zip);
    return entries;
}

// A fake xdg-email first on PATH: writes each argument on a line of its own to a file and ends
// with the exit code in the file "exit-code" beside it (0 when there is none).
class CFakeMailProgram
{
public:
    explicit CFakeMailProgram(const TestRoot& root) : m_folder(root / "fakebin")
    {
        std::filesystem::create_directories(m_folder);
        TestRoot::WriteFile(m_folder + "/xdg-email", "#!/bin/sh\n"
                                                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                         m_folder + "/args\"\n"
                                                                    "code=0\n"
                                                                    "[ -f \"" +
                                                         m_folder + "/exit-code\" ] && code=$(cat \"" + m_folder +
                                                         "/exit-code\")\n"
                                                         "exit $code\n");
        chmod((m_folder + "/xdg-email").c_str(), 0755);
        m_oldPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (m_folder + ":" + m_oldPath).c_str(), 1);
    }
    ~CFakeMailProgram() { setenv("PATH", m_oldPath.c_str(), 1); }
    void FailWith(int code) { TestRoot::WriteFile(m_folder + "/exit-code", std::to_string(code) + "\n"); }
    std::vector<std::string> Arguments() const
    {
        std::vector<std::string> lines;
        std::string text = TestRoot::ReadFile(m_folder + "/args");
        size_t start = 0;
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start))
        {
            lines.push_back(text.substr(start, at - start));
            start = at + 1;
        }
        return lines;
    }
    bool Ran() const { return std::filesystem::exists(m_folder + "/args"); }

private:
    std::string m_folder;
    std::string m_oldPath;
};

void RecordInstallation(const TestRoot& root)
{
    TestRoot::WriteFile(root / "etc/halvendrix/registry.reg",
                        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31\\Halvendrix "
                        "Console]\n\"InstallDirectory\"=\"" +
                            root.Path() + "/opt/halvendrix/Console\"\n\n");
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

std::vector<std::string> ZipFiles(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".zip")
            out.push_back(e.path().string());
    return out;
}
} // namespace

TEST(EmailLogs, SplitBySeparator)
{
    struct Case
    {
        const char* separator;
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {";", "", {}},
        {";", "a", {"a"}},
        {";", "a;b", {"a", "b"}},
        {";", "a;;b", {"a", "", "b"}},
        {";", "a;b;", {"a", "b"}},
        {";", ";a", {"", "a"}},
        {";", ";", {""}},
        {"", "a;b", {"a;b"}},
        {"::", "x::y::::z", {"x", "y", "", "z"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> got;
        for (const CString& piece : SplitBySeparator(c.separator, c.text))
            got.push_back(piece.str());
        EXPECT_EQ(got, c.pieces) << c.separator << " " << c.text;
    }
}

TEST(EmailLogs, ArchiveNameAndSubject)
{
    std::tm when{};
    when.tm_year = 110;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 30;
    when.tm_sec = 12;
    EXPECT_EQ(CLogsArchive::ArchiveName(when), "LogsConsole2010-Mar-05_143012.zip");
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 31;
    when.tm_hour = 0;
    when.tm_min = 0;
    when.tm_sec = 0;
    EXPECT_EQ(CLogsArchive::ArchiveName(when), "LogsConsole2026-Dec-31_000000.zip");
    EXPECT_TRUE(CLogsArchive::IsArchiveName("LogsConsole2010-Mar-05_143012.zip"));
    EXPECT_FALSE(CLogsArchive::IsArchiveName("LogsConsole2010-Mar-05_143012.zip.txt"));
    EXPECT_FALSE(CLogsArchive::IsArchiveName("HalvendrixConsole.log"));

    EXPECT_EQ(CEmailLogsDialog::MakeSubject(""), "Halvendrix Console Logs");
    EXPECT_EQ(CEmailLogsDialog::MakeSubject("123"), "Halvendrix Console Logs Case ID 123");
    // A ";" in the case id splits nothing: the subject is one argument.
    const auto args = MailProgramArguments("support@halvendrix.example", "", "",
                                           CEmailLogsDialog::MakeSubject("12;3 $(rm -rf /)"), "/l/a.zip",
                                           "Please specify details");
    EXPECT_EQ(args, (std::vector<std::string>{"xdg-email", "--utf8", "--subject",
                                              "Halvendrix Console Logs Case ID 12;3 $(rm -rf /)", "--body",
                                              "Please specify details", "--attach", "/l/a.zip",
                                              "support@halvendrix.example"}));
    const auto lists = MailProgramArguments("a@x;b@x", "c@x", "d@x;", std::string(300, 's'), "f1;f2", "");
    EXPECT_EQ(lists, (std::vector<std::string>{"xdg-email", "--utf8", "--cc", "c@x", "--bcc", "d@x", "--subject",
                                               std::string(256, 's'), "--body", "", "--attach", "f1", "--attach",
                                               "f2", "a@x", "b@x"}));
}

// Real log files: the archive holds the ones that exist, in the fixed order, byte for byte; each
// missing one gives its error line.
TEST(EmailLogs, ZipsTheLogFilesThatExist)
{
    TestRoot root;
    const std::string logs = root / "opt/halvendrix/Logs";
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary += static_cast<char>((i * 31) ^ (i >> 7));
    const std::vector<Entry> present = {
        {"build_tags.txt", "build 7.31.4102\n"},
        {"HalvendrixConsole.log", "**************** New Instance *************************\nline\n"},
        {"HalvendrixConsole(1).log", binary},
        {"HalvendrixConsoleCommunicationManagerAdmin(1).log", ""},
        // A second and a third console that ran beside the first wrote files of their own.
        {"HalvendrixConsole-2.log", "second console\n"},
        {"HalvendrixConsole-2(1).log", "second console, older\n"},
        {"HalvendrixConsole-3.log", "third console\n"},
    };
    for (const Entry& e : present)
        TestRoot::WriteFile(logs + "/" + e.name, e.content);
    TestRoot::WriteFile(logs + "/unrelated.log", "not collected");
    TestRoot::WriteFile(logs + "/HalvendrixConsole-2(2).log", "older files stay out, as the first's do");
    TestRoot::WriteFile(logs + "/HalvendrixConsole.log.lock", "");

    std::vector<CString> errors;
    const std::string archive = logs + "/LogsConsole2010-Mar-05_143012.zip";
    ASSERT_TRUE(CLogsArchive::Zip(logs.c_str(), archive.c_str(), &errors));
    const auto entries = ReadArchive(archive);
    ASSERT_EQ(entries.size(), present.size());
    for (size_t i = 0; i < present.size(); ++i)
    {
        EXPECT_EQ(entries[i].name, present[i].name);
        EXPECT_EQ(entries[i].content, present[i].content) << present[i].name;
    }
    std::vector<std::string> lines;
    for (const CString& line : errors)
        lines.push_back(line.str());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "failed to zip " + logs + "/HalvendrixConsoleCommunicationManagerTray.log error -1",
                         "failed to zip " + logs + "/HalvendrixConsoleCommunicationManagerTray(1).log error -1",
                         "failed to zip " + logs + "/HalvendrixConsoleCommunicationManager.log error -1",
                         "failed to zip " + logs + "/HalvendrixConsoleCommunicationManager(1).log error -1",
                         "failed to zip " + logs + "/HalvendrixConsoleCommunicationManagerAdmin.log error -1",
                     }));

    // No file at all still gives an (empty) archive; an archive that cannot be made says so.
    const std::string empty = root / "empty";
    std::filesystem::create_directories(empty);
    errors.clear();
    ASSERT_TRUE(CLogsArchive::Zip(empty.c_str(), (empty + "/a.zip").c_str(), &errors));
    EXPECT_EQ(errors.size(), 9u);
    EXPECT_TRUE(ReadArchive(empty + "/a.zip").empty());
    // The logs hold callers' names and numbers: an archive is its owner's only, also one written
    // over an earlier file that every account could read, and a link in its place is refused.
    EXPECT_EQ(ModeOf(archive), 0600u);
    TestRoot::WriteFile(empty + "/open.zip", "earlier");
    chmod((empty + "/open.zip").c_str(), 0644);
    ASSERT_TRUE(CLogsArchive::Zip(empty.c_str(), (empty + "/open.zip").c_str()));
    EXPECT_EQ(ModeOf(empty + "/open.zip"), 0600u);
    std::filesystem::create_symlink(empty + "/elsewhere.txt", empty + "/link.zip");
    EXPECT_FALSE(CLogsArchive::Zip(empty.c_str(), (empty + "/link.zip").c_str()));
    EXPECT_FALSE(std::filesystem::exists(empty + "/elsewhere.txt"));
    EXPECT_FALSE(CLogsArchive::Zip(logs.c_str(), (root / "no/such/folder/a.zip").c_str()));
}

// Each program logs where only its account may make names: the Communications Manager into its own
// folder, an account that may not write the Logs folder into its own log folder. The archive takes
// every program's files from wherever they lie, each name once (the account's own first).
TEST(EmailLogs, GathersTheLogsOfEveryFolderTheProgramsLogInto)
{
    TestRoot root;
    const std::string logs = root / "opt/halvendrix/Logs";
    const std::string service = logs + "/" + LogFiles::kServiceLogsFolder;
    const std::string own = LogFiles::OwnFolder();
    ASSERT_TRUE(LogFiles::MakeOwnFolder(own));
    std::filesystem::create_directories(service);
    TestRoot::WriteFile(logs + "/build_tags.txt", "build\n");
    TestRoot::WriteFile(service + "/HalvendrixConsoleCommunicationManager.log", "daemon\n");
    TestRoot::WriteFile(service + "/HalvendrixConsoleCommunicationManager-2.log", "second daemon\n");
    TestRoot::WriteFile(own + "/HalvendrixConsoleCommunicationManagerTray.log", "tray\n");
    TestRoot::WriteFile(own + "/HalvendrixConsole.log", "this account's console\n");
    // An older version's file of the same name in the Logs folder: the account's own comes first.
    TestRoot::WriteFile(logs + "/HalvendrixConsole.log", "an older version's\n");
    TestRoot::WriteFile(logs + "/HalvendrixConsole-2.log", "an older second console\n");

    const std::string archive = root / "a.zip";
    ASSERT_TRUE(CLogsArchive::Zip(logs.c_str(), archive.c_str()));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& entry : ReadArchive(archive))
        got.emplace_back(entry.name, entry.content);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"build_tags.txt", "build\n"},
                       {"HalvendrixConsoleCommunicationManagerTray.log", "tray\n"},
                       {"HalvendrixConsole.log", "this account's console\n"},
                       {"HalvendrixConsoleCommunicationManager.log", "daemon\n"},
                       {"HalvendrixConsoleCommunicationManager-2.log", "second daemon\n"},
                       {"HalvendrixConsole-2.log", "an older second console\n"},
                   }));
}

// The service's account (in its own folder) or anybody in a Logs folder of an earlier layout may
// put anything under a log file's name: only a regular file of one link is read, never waited on,
// and anything else is left out with a line saying what it is; the name is then looked for further.
TEST(EmailLogs, TakesOnlyRegularFilesAndNeverWaits)
{
    TestRoot root;
    const std::string secret = root / "private.txt";
    TestRoot::WriteFile(secret, "an administrator's own\n");
    chmod(secret.c_str(), 0600);
    using Make = std::function<void(const std::string& path)>;
    const Make regular = [](const std::string& path) { TestRoot::WriteFile(path, "daemon\n"); };
    const Make symlink = [&](const std::string& path) { std::filesystem::create_symlink(secret, path); };
    const Make hardLink = [&](const std::string& path) { ASSERT_EQ(link(secret.c_str(), path.c_str()), 0); };
    const Make fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); };
    const Make folder = [](const std::string& path) { std::filesystem::create_directories(path); };
    struct Case
    {
        const char* name;
        Make make;           // what is put under the name
        const char* file;    // the name
        bool inLogs;         // in the Logs folder of an earlier layout, else the service's folder
        bool olderInLogs;    // a regular file of the name in the Logs folder as well
        std::string content; // what the archive holds under the name ("" for nothing)
        const char* note;    // what the line leaving it out says it is, if any
    } cases[] = {
        {"a regular log", regular, "HalvendrixConsoleCommunicationManager.log", false, false, "daemon\n",
         nullptr},
        {"a link to a private file", symlink, "HalvendrixConsoleCommunicationManager.log", false, false, "",
         "a link"},
        {"a second name of a private file", hardLink, "HalvendrixConsoleCommunicationManager.log", false,
         false, "", "a file of 2 links"},
        {"a FIFO", fifo, "HalvendrixConsoleCommunicationManager.log", false, false, "", "a FIFO"},
        {"a folder", folder, "HalvendrixConsoleCommunicationManager.log", false, false, "", "a folder"},
        {"a link before a regular file", symlink, "HalvendrixConsoleCommunicationManager.log", false, true,
         "older\n", "a link"},
        {"a link in the Logs folder", symlink, "HalvendrixConsole.log", true, false, "", "a link"},
        {"a FIFO in the Logs folder", fifo, "HalvendrixConsole.log", true, false, "", "a FIFO"},
        {"a further process's file as a link", symlink, "HalvendrixConsoleCommunicationManager-2.log", false,
         false, "", "a link"},
        {"a further process's file as a FIFO", fifo, "HalvendrixConsole-2.log", true, false, "", "a FIFO"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string logs = root / ("case" + std::to_string(++index) + "/Logs");
        const std::string service = logs + "/" + LogFiles::kServiceLogsFolder;
        std::filesystem::create_directories(service);
        const std::string path = (c.inLogs ? logs : service) + "/" + c.file;
        c.make(path);
        if (c.olderInLogs)
            TestRoot::WriteFile(logs + "/" + c.file, "older\n");

        // A reader that waited on a FIFO would hold the archive until a writer came: one comes
        // after a while, so that the test ends either way.
        std::vector<CString> errors;
        auto zipped =
            std::async(std::launch::async,
                       [&] { return CLogsArchive::Zip(logs.c_str(), (logs + "/a.zip").c_str(), &errors); });
        if (zipped.wait_for(std::chrono::seconds(10)) == std::future_status::timeout)
        {
            ADD_FAILURE() << c.name << ": the archive waited on the file";
            ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
        }
        ASSERT_TRUE(zipped.get()) << c.name;

        std::vector<std::pair<std::string, std::string>> expected;
        if (!c.content.empty())
            expected.emplace_back(c.file, c.content);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& entry : ReadArchive(logs + "/a.zip"))
            got.emplace_back(entry.name, entry.content);
        EXPECT_EQ(got, expected) << c.name;
        // Every line about the name: the note leaving it out, and no failure besides.
        std::vector<std::string> lines;
        for (const CString& line : errors)
            if (line.str().find(std::string("/") + c.file) != std::string::npos)
                lines.push_back(line.str());
        std::vector<std::string> notes;
        if (c.note)
            notes.push_back("left out " + path + ": " + c.note + ", not a regular file");
        EXPECT_EQ(lines, notes) << c.name;
    }
}

// A file larger than a file's bound gives its last part, and the files past the archive's bound
// give nothing; each such entry begins with the line that says so.
TEST(EmailLogs, TheArchiveTakesTheTailOfALargeFileWithinItsBounds)
{
    TestRoot root;
    const std::string logs = root / "opt/halvendrix/Logs";
    std::string daemon, console;
    for (int i = 0; i < 30; ++i)
        daemon += "daemon line " + std::to_string(i) + "\n";
    for (int i = 0; i < 20; ++i)
        console += "console " + std::to_string(i) + "\n";
    TestRoot::WriteFile(logs + "/build_tags.txt", "build 7\n");
    TestRoot::WriteFile(logs + "/HalvendrixConsole.log", console);
    TestRoot::WriteFile(logs + "/HalvendrixConsoleCommunicationManager.log", daemon);
    TestRoot::WriteFile(logs + "/HalvendrixConsoleCommunicationManager(1).log", "older\n");
    SLogsArchiveBounds bounds;
    bounds.nMaxFileBytes = 150;
    bounds.nMaxArchiveBytes = 8 + 150 + 100;
    std::vector<CString> errors;
    const std::string archive = root / "a.zip";
    ASSERT_TRUE(CLogsArchive::Zip(logs.c_str(), archive.c_str(), &errors, bounds));
    // The console's log is cut to a file's bound; the daemon's to what is left of the archive's,
    // and its older file to nothing.
    const size_t daemonKept = bounds.nMaxArchiveBytes - 8 - 150;
    const std::string consoleCut =
        "cut " + logs + "/HalvendrixConsole.log: the first " + std::to_string(console.size() - 150) +
        " of its " + std::to_string(console.size()) + " bytes left out, the archive keeps its last 150";
    const std::string daemonCut = "cut " + logs + "/HalvendrixConsoleCommunicationManager.log: the first " +
                                  std::to_string(daemon.size() - daemonKept) + " of its " +
                                  std::to_string(daemon.size()) +
                                  " bytes left out, the archive keeps its last " + std::to_string(daemonKept);
    const std::string olderCut =
        "cut " + logs +
        "/HalvendrixConsoleCommunicationManager(1).log: all its 6 bytes left out, the "
        "archive holds " +
        std::to_string(bounds.nMaxArchiveBytes) + " bytes of logs already";
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& entry : ReadArchive(archive))
        got.emplace_back(entry.name, entry.content);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"build_tags.txt", "build 7\n"},
                       {"HalvendrixConsole.log",
                        "--- " + consoleCut + " ---\n" + console.substr(console.size() - 150)},
                       {"HalvendrixConsoleCommunicationManager.log",
                        "--- " + daemonCut + " ---\n" + daemon.substr(daemon.size() - daemonKept)},
                       {"HalvendrixConsoleCommunicationManager(1).log", "--- " + olderCut + " ---\n"},
                   }));
    std::vector<std::string> cuts;
    for (const CString& line : errors)
        if (line.str().rfind("cut ", 0) == 0)
            cuts.push_back(line.str());
    EXPECT_EQ(cuts, (std::vector<std::string>{consoleCut, daemonCut, olderCut}));
}

// A log grown sparse to many gigabytes, or one that another process keeps writing while it is read,
// gives the archive its last part as it was when it was opened: the archive is made, with the note.
TEST(EmailLogs, ASparseOrGrowingFileGivesItsTailAndTheArchiveIsMade)
{
    TestRoot root;
    const std::string logs = root / "opt/halvendrix/Logs";
    const std::string sparse = logs + "/HalvendrixConsole.log";
    const std::string growing = logs + "/HalvendrixConsoleCommunicationManager.log";
    const std::string last = "the last line\n";
    const off_t size = off_t{64} << 30;
    TestRoot::WriteFile(sparse, "");
    int fd = open(sparse.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size - static_cast<off_t>(last.size())), 0);
    ASSERT_EQ(pwrite(fd, last.data(), last.size(), size - static_cast<off_t>(last.size())),
              static_cast<ssize_t>(last.size()));
    close(fd);
    TestRoot::WriteFile(growing, std::string(4096, 'x'));
    // The other process makes the file a megabyte longer again and again (with nothing written,
    // so that the disk is not filled) until the archive is made.
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            const int out = open(growing.c_str(), O_WRONLY | O_CLOEXEC);
            for (off_t length = 4096; !done && out >= 0 && ftruncate(out, length += 1 << 20) == 0;)
            {
            }
            if (out >= 0)
                close(out);
        });
    SLogsArchiveBounds bounds;
    bounds.nMaxFileBytes = 4 << 20;
    const std::string archive = root / "a.zip";
    const bool made = CLogsArchive::Zip(logs.c_str(), archive.c_str(), nullptr, bounds);
    done = true;
    writer.join();
    ASSERT_TRUE(made);
    const auto entries = ReadArchive(archive);
    ASSERT_EQ(entries.size(), 2u);
    const std::string note = "--- cut " + sparse + ": the first " + std::to_string(size - (4 << 20)) +
                             " of its " + std::to_string(size) +
                             " bytes left out, the archive keeps its last " + std::to_string(4 << 20) +
                             " ---\n";
    EXPECT_EQ(entries[0].name, "HalvendrixConsole.log");
    EXPECT_EQ(entries[0].content.size(), note.size() + (4u << 20));
    EXPECT_EQ(entries[0].content.substr(0, note.size()), note);
    EXPECT_EQ(entries[0].content.substr(entries[0].content.size() - last.size()), last);
    EXPECT_EQ(entries[1].name, "HalvendrixConsoleCommunicationManager.log");
    EXPECT_LE(entries[1].content.size(), (4u << 20) + 200) << "no more than the file's bound and its note";
    const std::string& grown = entries[1].content;
    const size_t from = grown.rfind("--- cut ", 0) == 0 ? grown.find('\n') + 1 : 0;
    EXPECT_EQ(grown.find_first_not_of(std::string("x\0", 2), from), std::string::npos);

    // Cancelled, the archive stops at its next read and nothing of it is left.
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(CLogsArchive::Zip(logs.c_str(), archive.c_str(), nullptr, bounds, &cancel));
    EXPECT_FALSE(std::filesystem::exists(archive));
}

// The service's folder is the administrators' alone: an operator's archive passes it over with a
// line and takes what the operator may read, the Logs folder's files too. The account is switched
// for the collecting thread only.
TEST(EmailLogs, AnOperatorsArchiveHoldsWhatTheOperatorMayRead)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another account needs root";
    TestRoot root;
    const uid_t operatorUid = 65534, serviceUid = 65533;
    const std::string logs = root / "opt/halvendrix/Logs";
    const std::string service = logs + "/" + LogFiles::kServiceLogsFolder;
    std::filesystem::create_directories(service);
    for (const std::string& folder : {root.Path(), root / "opt", root / "opt/halvendrix", logs})
        chmod(folder.c_str(), 0755);
    ASSERT_EQ(chown(service.c_str(), serviceUid, serviceUid), 0);
    chmod(service.c_str(), 0750);
    TestRoot::WriteFile(service + "/HalvendrixConsoleCommunicationManager.log", "the daemon's\n");
    TestRoot::WriteFile(logs + "/build_tags.txt", "build 7\n");
    TestRoot::WriteFile(logs + "/HalvendrixConsole.log", "an older version's console\n");
    const std::string own = root / "operator";
    std::filesystem::create_directories(own);
    ASSERT_EQ(chown(own.c_str(), operatorUid, operatorUid), 0);

    bool made = false;
    std::vector<CString> errors;
    std::thread asOperator(
        [&]
        {
            // The raw calls change this thread's credentials alone (the C library's change every
            // thread's); they go with the thread.
            if (syscall(SYS_setgroups, 0, nullptr) == 0 && syscall(SYS_setresgid, -1, operatorUid, -1) == 0 &&
                syscall(SYS_setresuid, -1, operatorUid, -1) == 0)
                made = CLogsArchive::Zip(logs.c_str(), (own + "/a.zip").c_str(), &errors);
        });
    asOperator.join();
    ASSERT_TRUE(made);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& entry : ReadArchive(own + "/a.zip"))
        got.emplace_back(entry.name, entry.content);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"build_tags.txt", "build 7\n"},
                       {"HalvendrixConsole.log", "an older version's console\n"},
                   }));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].str(), "left out " + service + ": this account may not read it");
}

TEST(EmailLogs, MailHandOverThroughXdgEmail)
{
    TestRoot root;
    CFakeMailProgram mailer(root);
    EXPECT_TRUE(SendMapiMail("support@halvendrix.example", "", "", "Subject; with 'quotes' and \"more\"",
                             "/tmp/a b.zip", "Please specify details"));
    EXPECT_EQ(mailer.Arguments(),
              (std::vector<std::string>{"--utf8", "--subject", "Subject; with 'quotes' and \"more\"", "--body",
                                        "Please specify details", "--attach", "/tmp/a b.zip",
                                        "support@halvendrix.example"}));
    mailer.FailWith(3);
    EXPECT_FALSE(SendMapiMail("support@halvendrix.example", "", "", "s", "/tmp/a.zip", "b"));
    // No mail program at all.
    setenv("PATH", (root / "nothing-here").c_str(), 1);
    EXPECT_FALSE(SendMapiMail("support@halvendrix.example", "", "", "s", "/tmp/a.zip", "b"));
}

namespace
{
class EmailLogsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordInstallation(m_root);
        m_logs = m_root / "opt/halvendrix/Logs";
        TestRoot::WriteFile(m_logs + "/HalvendrixConsole.log", "console log\n");
        TestRoot::WriteFile(m_logs + "/build_tags.txt", "tags\n");
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            m_boxes.push_back(r.text.str());
            return IDOK;
        });
    }
    void TearDown() override { SetMessageBoxHook(nullptr); }

    // Opens the dialog modeless and waits until the archive is made.
    void OpenAndWait(CEmailLogsDialog& dialog)
    {
        dialog.Create();
        ASSERT_TRUE(dialog.IsZipping());
        // Nothing to send yet; the collection can be cancelled.
        EXPECT_FALSE(dialog.GetDlgItem(IDOK)->isEnabled());
        EXPECT_TRUE(dialog.GetDlgItem(IDCANCEL)->isEnabled());
        EXPECT_TRUE(dialog.GetDlgItem(1005)->isVisible());
        // The case id can be typed meanwhile.
        EXPECT_TRUE(dialog.GetDlgItem(1000)->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsZipping(); }));
    }

    TestRoot m_root;
    std::string m_logs;
    // The user's own folder of the archives (the root is the user's cache home).
    std::string m_own = m_root / "home/.cache/halvendrix/logs";
    std::vector<std::string> m_boxes;
};
} // namespace

TEST_F(EmailLogsDialog, SendHandsTheArchiveOverAndKeepsIt)
{
    CFakeMailProgram mailer(m_root);
    CEmailLogsDialog dialog(nullptr, PVCDisplayDefault);
    OpenAndWait(dialog);
    const std::string archive = dialog.GetArchivePath().str();
    // In the user's own folder, which only its owner enters, readable by its owner only; nothing
    // is left in the shared Logs folder.
    EXPECT_EQ(archive.rfind(m_own + "/LogsConsole", 0), 0u) << archive;
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_EQ(ModeOf(archive), 0600u);
    EXPECT_EQ(ModeOf(m_own), 0700u);
    EXPECT_TRUE(ZipFiles(m_logs).empty());
    EXPECT_TRUE(dialog.GetDlgItem(IDOK)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(1005)->isVisible());
    EXPECT_EQ(dialog.GetDlgItemText(1001).str(), archive);
    EXPECT_EQ(dialog.GetDlgItemText(1019), "support@halvendrix.example");
    EXPECT_EQ(ReadArchive(archive).size(), 2u);

    static_cast<QLineEdit*>(dialog.GetDlgItem(1000))->setText("123;456");
    QTest::mouseClick(static_cast<QPushButton*>(dialog.GetDlgItem(IDOK)), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindowCreated(); }));
    EXPECT_EQ(dialog.GetResult(), IDOK);
    EXPECT_EQ(mailer.Arguments(),
              (std::vector<std::string>{"--utf8", "--subject", "Halvendrix Console Logs Case ID 123;456", "--body",
                                        "Please specify details", "--attach", archive,
                                        "support@halvendrix.example"}));
    EXPECT_TRUE(m_boxes.empty());
    // The mail program reads the attachment later: the archive stays.
    EXPECT_TRUE(std::filesystem::exists(archive));
}

TEST_F(EmailLogsDialog, FailedHandOverTellsTheUserAndKeepsTheArchive)
{
    CFakeMailProgram mailer(m_root);
    mailer.FailWith(4);
    CEmailLogsDialog dialog(nullptr, PVCDisplayDefault);
    OpenAndWait(dialog);
    const std::string archive = dialog.GetArchivePath().str();
    QTest::keyClick(&dialog, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindowCreated(); }));
    EXPECT_TRUE(mailer.Ran());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("could not be handed to your e-mail program"), std::string::npos);
    EXPECT_NE(m_boxes[0].find(archive), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(archive));
}

TEST_F(EmailLogsDialog, CancelDeletesTheArchiveAndEarlierOnesAreCleaned)
{
    // An archive of an earlier run, older than the keep time, and a recent one.
    std::filesystem::create_directories(m_own);
    const std::string old = m_own + "/LogsConsole2009-Jan-01_101010.zip";
    const std::string recent = m_own + "/LogsConsole2009-Jan-01_111111.zip";
    TestRoot::WriteFile(old, "old");
    TestRoot::WriteFile(recent, "recent");
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    CEmailLogsDialog dialog(nullptr, PVCDisplayOption2);
    OpenAndWait(dialog);
    EXPECT_EQ(dialog.GetBackgroundBitmapId(), 1017);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(recent));
    const std::string archive = dialog.GetArchivePath().str();
    ASSERT_TRUE(std::filesystem::exists(archive));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.IsWindowCreated());
    EXPECT_EQ(dialog.GetResult(), IDCANCEL);
    EXPECT_FALSE(std::filesystem::exists(archive));
}

// While the logs are collected, Cancel, Escape and the close box each stop the collection and
// close the dialog as soon as the worker has stopped; no archive is left. A log that has grown
// sparse to many gigabytes is being collected meanwhile.
TEST_F(EmailLogsDialog, CancelStopsTheCollectionEveryWay)
{
    const int file = open((m_logs + "/HalvendrixConsole.log").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, off_t{64} << 30), 0);
    close(file);
    struct Case
    {
        const char* way;
        std::function<void(CEmailLogsDialog&)> cancel;
    } cases[] = {
        {"the Cancel button", [](CEmailLogsDialog& d)
         { QTest::mouseClick(static_cast<QPushButton*>(d.GetDlgItem(IDCANCEL)), Qt::LeftButton); }},
        {"Escape", [](CEmailLogsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"the close box", [](CEmailLogsDialog& d) { d.close(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.way);
        CEmailLogsDialog dialog(nullptr, PVCDisplayDefault);
        dialog.Create();
        ASSERT_TRUE(dialog.IsZipping());
        c.cancel(dialog);
        EXPECT_TRUE(dialog.IsCancelling());
        EXPECT_FALSE(dialog.GetDlgItem(IDOK)->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindowCreated(); }));
        EXPECT_EQ(dialog.GetResult(), IDCANCEL);
        EXPECT_FALSE(dialog.HasArchive());
        EXPECT_TRUE(ZipFiles(m_own).empty());
    }
}

// Without an installation record the Logs folder is not known: nothing is collected anywhere, the
// dialog says so and only Cancel is left.
TEST_F(EmailLogsDialog, UnknownLogsFolderIsAnError)
{
    std::filesystem::remove(m_root / "etc/halvendrix/registry.reg");
    EXPECT_TRUE(CEmailLogsDialog::GetLogsDirectory().IsEmpty());
    CEmailLogsDialog dialog(nullptr, PVCDisplayDefault);
    dialog.Create();
    EXPECT_FALSE(dialog.IsZipping());
    EXPECT_FALSE(dialog.GetDlgItem(IDOK)->isEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(IDCANCEL)->isEnabled());
    EXPECT_NE(dialog.GetDlgItemText(1005).Find("Logs folder"), -1);
    EXPECT_TRUE(dialog.GetArchivePath().IsEmpty());
    EXPECT_TRUE(ZipFiles(m_logs).empty());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.IsWindowCreated());
}

// The archive cannot be made when the user's own folder cannot be (a file stands in its place)
// or is a link to somewhere else: nothing is offered, and the shared Logs folder is never the
// fallback.
TEST_F(EmailLogsDialog, ArchiveThatCannotBeMadeIsNotOffered)
{
    const std::string own = m_root / "home/.cache/halvendrix";
    const std::string elsewhere = m_root / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a file in the folder's place", [&] { TestRoot::WriteFile(own, "not a folder"); }},
        {"a link to another folder",
         [&]
         {
             std::filesystem::create_directories(own);
             std::filesystem::create_directory_symlink(elsewhere, own + "/logs");
         }},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove_all(own);
        c.arrange();
        CEmailLogsDialog dialog(nullptr, PVCDisplayDefault);
        OpenAndWait(dialog);
        EXPECT_FALSE(dialog.HasArchive()) << c.what;
        EXPECT_FALSE(dialog.GetDlgItem(IDOK)->isEnabled()) << c.what;
        EXPECT_TRUE(dialog.GetDlgItem(1005)->isVisible()) << c.what;
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.IsWindowCreated()) << c.what;
        EXPECT_TRUE(ZipFiles(m_logs).empty()) << c.what;
        EXPECT_TRUE(ZipFiles(elsewhere).empty()) << c.what;
    }
}

TEST(EmailLogsBackground, DisplayOptions)
{
    for (auto [option, bitmap] : {std::pair{0, 899}, std::pair{1, 1016}, std::pair{2, 1017}, std::pair{3, 1018},
                                  std::pair{7, 899}, std::pair{-1, 899}})
        EXPECT_EQ(BackgroundBitmapForDisplayOption(option), bitmap);
}
