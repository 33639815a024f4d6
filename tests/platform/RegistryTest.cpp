/*
 * Checks the registry at two levels: CRegistryFile parses and serializes the text in memory, and
 * the Reg calls and CRegistryStore keep such text in files. The Registry cases set up a TestRoot
 * before they touch any key, then write through one interface and read back through another, or
 * compare the file byte for byte. Names match without regard to case, and lines the parser cannot
 * read have to survive a rewrite. The last case lets several processes write one file while the
 * parent keeps loading it.
 */
#include "Registry.h"
#include "RegistryFile.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
const char* const kProduct = "Software\\Brelvane\\Halvendrix Console 7.31";

// Reads a text value with the buffer form of the query. A failure and a value of another type both
// come back as an empty string, so a caller that has to tell a missing value from an empty one
// passes status.
std::string QueryString(HKEY key, const char* name, LONG* status = nullptr)
{
    char buffer[512] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    LONG result = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (status)
        *status = result;
    return result == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : std::string();
}
} // namespace

TEST(RegistryFile, ParsesValuesCaseInsensitivelyAndWritesThemBack)
{
    const std::string text =
        "REGEDIT4\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31\\Halvendrix Console]\r\n"
        "\"InstallDirectory\"=\"/opt/halvendrix/Console\"\r\n"
        "\"Quoted\"=\"a \\\"b\\\" c:\\\\d\"\r\n"
        "\"Count\"=dword:0000001e\r\n"
        "@=\"default\"\r\n"
        "\r\n";
    CRegistryFile file;
    ASSERT_TRUE(file.Parse(text));
    EXPECT_EQ(file.UnparsedLines(), 0);
    // Differs from the text in case and ends in a backslash; the lookups have to ignore both.
    const std::string key =
        "hkey_local_machine\\SOFTWARE\\brelvane\\HALVENDRIX CONSOLE 7.31\\halvendrix console\\";
    ASSERT_NE(file.FindValue(key, "installdirectory"), nullptr);
    EXPECT_EQ(file.FindValue(key, "INSTALLDIRECTORY")->text, "/opt/halvendrix/Console");
    EXPECT_EQ(file.FindValue(key, "Quoted")->text, "a \"b\" c:\\d");
    // The digits after dword: are hexadecimal: 1e is 1 * 16 + 14 = 30.
    EXPECT_EQ(*file.FindValue(key, "count"), CRegistryValue::Dword(30));
    // The @ line holds the default value of the key, which is found under the empty name.
    EXPECT_EQ(file.FindValue(key, "")->text, "default");
    EXPECT_TRUE(file.KeyExists("HKEY_LOCAL_MACHINE\\Software\\Brelvane")); // a parent of a listed key
    // Only whole parts between backslashes count as a parent: Brel is the beginning of Brelvane,
    // but no key.
    EXPECT_FALSE(file.KeyExists("HKEY_LOCAL_MACHINE\\Software\\Brel"));

    CRegistryFile again;
    ASSERT_TRUE(again.Parse(file.Serialize()));
    EXPECT_EQ(again.Serialize(), file.Serialize());
    EXPECT_EQ(*again.FindValue(key, "Quoted"), *file.FindValue(key, "Quoted"));
    // Lines end in a plain line feed although the input had carriage returns. Names keep the
    // spelling and the order of the input, whatever case the lookups above used.
    EXPECT_EQ(file.Serialize(),
              "REGEDIT4\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31\\Halvendrix Console]\n"
              "\"InstallDirectory\"=\"/opt/halvendrix/Console\"\n"
              "\"Quoted\"=\"a \\\"b\\\" c:\\\\d\"\n"
              "\"Count\"=dword:0000001e\n"
              "@=\"default\"\n\n");
}

TEST(RegistryFile, KeepsWhatItDoesNotUnderstand)
{
    const std::string text = "Windows Registry Editor Version 5.00\n\n"
                             "; written by hand\n"
                             "[HKEY_LOCAL_MACHINE\\A]\n"
                             "\"Bin\"=hex:01,02,\\\n"
                             "  03,04\n"
                             "\"Text\"=\"x\"\n"
                             "\"Broken\"=\"no end\n";
    CRegistryFile file;
    ASSERT_TRUE(file.Parse(text));
    // Two and not three: the backslash at the end of the first hex line joins the next line to it,
    // so both count as one. The comment line is kept as well, but not counted.
    EXPECT_EQ(file.UnparsedLines(), 2); // the hex value and the unterminated text
    // A kept value is only text to be written back, so a lookup by its name finds nothing until
    // SetValue replaces it.
    EXPECT_EQ(file.FindValue("HKEY_LOCAL_MACHINE\\A", "Bin"), nullptr);
    ASSERT_TRUE(file.SetValue("HKEY_LOCAL_MACHINE\\A", "New", CRegistryValue::Dword(1)));
    std::string out = file.Serialize();
    EXPECT_NE(out.find("; written by hand\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Bin\"=hex:01,02,\\\n  03,04\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Broken\"=\"no end\n"), std::string::npos) << out;

    // Setting a kept value by name replaces it.
    ASSERT_TRUE(file.SetValue("HKEY_LOCAL_MACHINE\\A", "bin", CRegistryValue::String("now text")));
    out = file.Serialize();
    EXPECT_EQ(out.find("hex:"), std::string::npos) << out;
    EXPECT_EQ(file.FindValue("HKEY_LOCAL_MACHINE\\A", "BIN")->text, "now text");
}

// Lines kept as they are must come back unchanged however often the file is rewritten: a kept
// line that ends in a carriage return, one that ends in a backslash before a blank line (it is not
// continued into the blank line), and a key line whose name normalizes to nothing or to a deletion
// line.
TEST(RegistryFile, KeptLinesSurviveEveryRewrite)
{
    const struct
    {
        const char* text;
        // Has to appear in the written text. Take "odd\r\r\n": a parser that accepts \r\n as a
        // line end reads it as "odd\r". Written back as "odd\r\n" it would be read as "odd" the
        // next time, losing a character with the rewrite. The third case has no line feed at its
        // end and gains one when written.
        const char* kept;
    } cases[] = {
        {"REGEDIT4\n\r\r\n", "\r\r\n"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nodd\r\r\n\"x\"=\"y\"\n", "odd\r\r\n"},
        {"REGEDIT4\n\\", "\\\n"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"Bin\"=hex:01,\\\n\n[HKEY_LOCAL_MACHINE\\B]\n",
         "\"Bin\"=hex:01,\\\n\n[HKEY_LOCAL_MACHINE\\B]\n"},
        {"REGEDIT4\n[\\-]\n", "[\\-]\n"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n[\\\\]\n\"x\"=\"y\"\n", "[\\\\]\n\"x\"=\"y\"\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        CRegistryFile file;
        ASSERT_TRUE(file.Parse(c.text));
        const std::string written = file.Serialize();
        EXPECT_NE(written.find(c.kept), std::string::npos) << written;
        for (int round = 0; round < 3; ++round)
        {
            CRegistryFile again;
            ASSERT_TRUE(again.Parse(written));
            // Output equal to its own input is a fixed point, so a later rewrite has nothing left
            // to change.
            EXPECT_EQ(again.Serialize(), written);
        }
    }
    CRegistryFile split;
    ASSERT_TRUE(
        split.Parse("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"Bin\"=hex:01,\\\n\n[HKEY_LOCAL_MACHINE\\B]\n"));
    // The key line after the blank one has to take effect as a key. Finding it in the written
    // text, as the loop does, would not show that, since a line swallowed by the hex value is
    // written back too.
    EXPECT_TRUE(split.KeyExists("HKEY_LOCAL_MACHINE\\B"));
}

TEST(RegistryFile, RejectsTextWithoutHeaderAndTextItCannotHold)
{
    CRegistryFile file;
    EXPECT_FALSE(file.Parse("[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"y\"\n"));
    // Blank lines alone pass as an empty registry, while content without a header is refused as
    // another format.
    EXPECT_TRUE(file.Parse("\n  \n"));
    // A value takes one line of the file, so a line break inside a text or a name would be read
    // back as something else; SetValue refuses both.
    EXPECT_FALSE(file.SetValue("HKEY_LOCAL_MACHINE\\A", "x", CRegistryValue::String("two\nlines")));
    EXPECT_FALSE(file.SetValue("HKEY_LOCAL_MACHINE\\A", "x\r", CRegistryValue::String("y")));
    // A refused SetValue must not leave the key behind that it would have created.
    EXPECT_FALSE(file.KeyExists("HKEY_LOCAL_MACHINE\\A"));
}

TEST(RegistryFile, KeysAndSubkeys)
{
    CRegistryFile file;
    EXPECT_TRUE(file.CreateKey("HKEY_CURRENT_USER\\A\\B\\C"));
    // False means that the key was there already: this is the same path in another case and with a
    // backslash at its end.
    EXPECT_FALSE(file.CreateKey("hkey_current_user\\a\\b\\c\\"));
    EXPECT_TRUE(file.KeyExists("HKEY_CURRENT_USER\\A\\B"));
    EXPECT_TRUE(file.CreateKey("HKEY_CURRENT_USER\\A\\D"));
    // Only direct children are named: B, which exists merely as the parent of C, and D, but not C
    // itself.
    EXPECT_EQ(file.SubKeyNames("HKEY_CURRENT_USER\\a"), (std::vector<std::string>{"B", "D"}));
    // The flag permits deleting a whole tree. D has no subkeys and goes without it; A still holds
    // B and C and needs it.
    EXPECT_TRUE(file.DeleteKey("HKEY_CURRENT_USER\\A\\D", false));
    EXPECT_TRUE(file.DeleteKey("HKEY_CURRENT_USER\\A", true));
    EXPECT_FALSE(file.KeyExists("HKEY_CURRENT_USER\\A\\B\\C"));
}

TEST(Registry, WritesReadsAndDeletesThroughTheFile)
{
    TestRoot root;
    HKEY key = nullptr;
    DWORD disposition = 0;
    std::string path = std::string(kProduct) + "\\Halvendrix Console";
    // One call has to create the whole path, parents included, and disposition tells that the key
    // is new.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const char dir[] = "/opt/halvendrix/Console";
    // The size of a text includes its terminating null: 23 characters and the null make 24 bytes.
    // The queries below expect the same 24, though the file shows no trace of the null.
    ASSERT_EQ(
        RegSetValueEx(key, "InstallDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir), sizeof dir),
        ERROR_SUCCESS);
    DWORD thirty = 30;
    ASSERT_EQ(RegSetValueEx(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&thirty), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    EXPECT_EQ(
        TestRoot::ReadFile(RuntimeRoot::MachineRegistryFile()),
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31\\Halvendrix Console]\n"
        "\"InstallDirectory\"=\"/opt/halvendrix/Console\"\n\"Count\"=dword:0000001e\n\n");

    // Reading back, with other spelling of the names.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                           "SOFTWARE\\BRELVANE\\halvendrix console 7.31\\Halvendrix Console", 0, KEY_READ,
                           &key),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, "installdirectory"), dir);
    DWORD type = 0, size = 0;
    // Without a buffer the call succeeds and only reports the size, so a caller can ask first and
    // allocate then.
    EXPECT_EQ(RegQueryValueEx(key, "InstallDirectory", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof dir);
    char small[4];
    size = sizeof small;
    // Four bytes cannot hold 24. The call fails, but still sets size to the room that is needed,
    // so the caller can try again.
    EXPECT_EQ(RegQueryValueEx(key, "InstallDirectory", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof dir);
    DWORD number = 0;
    size = sizeof number;
    EXPECT_EQ(RegQueryValueEx(key, "COUNT", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 30u);
    LONG status = 0;
    QueryString(key, "Missing", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    // A key opened for reading cannot write.
    EXPECT_EQ(RegSetValueEx(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&thirty), 4),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    // The typed helpers see the same values.
    std::string text;
    EXPECT_EQ(CRegistryStore::ReadString(HKEY_LOCAL_MACHINE, path, "InstallDirectory", text), ERROR_SUCCESS);
    EXPECT_EQ(text, dir);
    // Count is a dword, and ReadString reports the wrong type rather than turning the number into
    // text.
    EXPECT_EQ(CRegistryStore::ReadString(HKEY_LOCAL_MACHINE, path, "Count", text), ERROR_UNSUPPORTED_TYPE);

    // Deleting: a key with subkeys stays; a tree goes at once.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "count"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "count"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // The product key still has a subkey. ERROR_ACCESS_DENIED stands for that here, not for a
    // missing permission: the same call succeeds below on a key without subkeys.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kProduct), ERROR_ACCESS_DENIED);
    std::string sub;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegEnumKey(key, 0, sub), ERROR_SUCCESS);
    EXPECT_EQ(sub, "Halvendrix Console");
    // An index past the last subkey gives this code, which is how a loop that counts up from 0
    // knows where to stop.
    EXPECT_EQ(RegEnumKey(key, 1, sub), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, path.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // Neither X nor Y exists yet; the helper creates the missing keys on its way to the value.
    EXPECT_EQ(CRegistryStore::WriteDword(HKEY_LOCAL_MACHINE, "Software\\X\\Y", "n", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "software\\x"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, EachRootHasItsOwnFileAndOthersReadEmpty)
{
    TestRoot root;
    EXPECT_EQ(CRegistryStore::WriteString(HKEY_CURRENT_USER, "Software\\Test", "Name", "user"),
              ERROR_SUCCESS);
    EXPECT_EQ(CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, "Software\\Test", "Name", "machine"),
              ERROR_SUCCESS);
    EXPECT_NE(TestRoot::ReadFile(root / "home/.config/halvendrix/registry.reg")
                  .find("[HKEY_CURRENT_USER\\Software\\Test]\n\"Name\"=\"user\""),
              std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((root / "home/.config/halvendrix/registry.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // a user's own settings are private
    std::string value;
    // Both roots hold the same path and name, so reading from the wrong file would give "user".
    EXPECT_EQ(CRegistryStore::ReadString(HKEY_LOCAL_MACHINE, "Software\\Test", "Name", value), ERROR_SUCCESS);
    EXPECT_EQ(value, "machine");

    for (HKEY other : {HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG, HKEY_PERFORMANCE_DATA})
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(other, "Software\\Test", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
        // An empty path opens the root itself, which exists even where nothing can be stored below
        // it.
        EXPECT_EQ(RegOpenKeyEx(other, "", 0, KEY_READ, &key), ERROR_SUCCESS);
        LONG status = 0;
        QueryString(key, "Name", &status);
        EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
        RegCloseKey(key);
        // A write has to fail visibly here; reported as a success, it would be lost without
        // notice.
        EXPECT_EQ(CRegistryStore::WriteString(other, "Software\\Test", "Name", "x"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(
            RegCreateKeyEx(other, "Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
    }
}

TEST(Registry, AFileInAnotherFormatIsNeverOverwritten)
{
    TestRoot root;
    const std::string junk = "this is not a registry file\n";
    TestRoot::WriteFile(RuntimeRoot::MachineRegistryFile(), junk);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_BADDB);
    // A write that took the unreadable text for an empty registry would replace it with a single
    // value, so writing has to stop with the same error as reading.
    EXPECT_EQ(CRegistryStore::WriteDword(HKEY_LOCAL_MACHINE, "Software", "n", 1), ERROR_BADDB);
    EXPECT_EQ(TestRoot::ReadFile(RuntimeRoot::MachineRegistryFile()), junk);
}

TEST(Registry, AReadOnlyFileRefusesWriteAccess)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    TestRoot root;
    // Creates the file, so that there is something to take the write permission from.
    ASSERT_EQ(CRegistryStore::WriteDword(HKEY_LOCAL_MACHINE, "Software\\A", "n", 1), ERROR_SUCCESS);
    chmod(RuntimeRoot::MachineRegistryFile().c_str(), 0444);
    HKEY key = nullptr;
    // The requested access is checked when the key is opened, so the caller learns of the refusal
    // here and not at its first write.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\A", 0, KEY_READ | KEY_WRITE, &key),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\A", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(Registry, ConcurrentWritersInSeveralProcessesLoseNothing)
{
    TestRoot root;
    // 4 * 2 * 25 = 200 values in all. If two writers loaded the same text and each saved its own
    // version, one value would vanish and the count at the end would fall short.
    const int processes = 4, threads = 2, values = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
    {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            std::vector<std::thread> writers;
            bool ok = true;
            // Several threads in each process, because a lock held by a process as a whole would
            // keep out other processes but not a second thread of its own.
            for (int t = 0; t < threads; ++t)
                writers.emplace_back(
                    [&, t]
                    {
                        for (int v = 0; v < values; ++v)
                        {
                            // Names such as p2t1v24 are unique across all writers, so no write
                            // replaces the value of another and each lost one shows in the count.
                            std::string name =
                                "p" + std::to_string(p) + "t" + std::to_string(t) + "v" + std::to_string(v);
                            if (CRegistryStore::WriteDword(HKEY_LOCAL_MACHINE, "Software\\Load", name, v) !=
                                ERROR_SUCCESS)
                                ok = false;
                        }
                    });
            for (auto& w : writers)
                w.join();
            // Leaves the child at once. Returning instead would run the rest of the test in the
            // child as well, along with the destructor of its copy of root.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Readers meanwhile always see a whole file.
    int finished = 0;
    while (finished < processes)
    {
        CRegistryFile file;
        // The first pass may come before any child has written, so a file that is not there yet
        // has to load successfully too.
        ASSERT_EQ(CRegistryStore::Load(HKEY_LOCAL_MACHINE, file), ERROR_SUCCESS);
        finished = 0;
        for (pid_t pid : children)
        {
            siginfo_t info{};
            // WNOWAIT leaves an ended child to be waited for, so each pass can count afresh and
            // waitpid below still gets the status. With WNOHANG a child still running leaves
            // si_pid at 0 and is not counted.
            waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            finished += info.si_pid == pid ? 1 : 0;
        }
    }
    for (pid_t pid : children)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CRegistryFile file;
    ASSERT_EQ(CRegistryStore::Load(HKEY_LOCAL_MACHINE, file), ERROR_SUCCESS);
    EXPECT_EQ(file.ValueNames("HKEY_LOCAL_MACHINE\\Software\\Load").size(),
              static_cast<size_t>(processes * threads * values));
}
