#include "PasswordScrambler.h"
#include "MachineSecrets.h"
#include "TestRoot.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
std::string Scrambled(std::string text, const std::string& key = kFormerScramblerKey)
{
    ScramblePassword(text, key);
    return text;
}

std::string Unscrambled(std::string text, const std::string& key = kFormerScramblerKey)
{
    UnscramblePassword(text, key);
    return text;
}
} // namespace

// Files written by one program are read by the others, so the scrambled form must never change.
TEST(PasswordScrambler, FixedVectors)
{
    const struct
    {
        std::string plain;
        std::string scrambled;
    } cases[] = {
        {"", ""},
        {"a", "ll"},
        {"1234", "olpajmkb"},
        {"password", "kkhnlbdmoilegfkg"},
        {"Secret-Pass_99", "ijkcegfoliimjdccmhdofcmkcoco"},
        {std::string("\x80\xff\xc3\xa9z", 5), "VkQkVmQccn"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Scrambled(c.plain), c.scrambled) << c.plain;
        EXPECT_EQ(Unscrambled(c.scrambled), c.plain) << c.scrambled;
    }
    EXPECT_EQ(Scrambled("secret", "abcd-efghi-jklmno"), "deannakojhdd");
}

TEST(PasswordScrambler, RoundTripsAndAlphabet)
{
    std::string allBytes;
    for (int b = 1; b < 256; ++b)
        allBytes += static_cast<char>(b);
    const std::string cases[] = {
        "x",
        "pass word",
        "O'Brien<&>\"",
        "\xc3\xa4\xc3\xb6\xc3\xbc",
        std::string(300, '\xff'),
        allBytes,
        std::string(40000, 'k'), // longer than a signed 16-bit count
    };
    for (const std::string& plain : cases)
    {
        std::string scrambled = Scrambled(plain);
        ASSERT_EQ(scrambled.size(), plain.size() * 2);
        for (size_t k = 0; k < plain.size(); ++k)
        {
            unsigned char first = scrambled[2 * k], second = scrambled[2 * k + 1];
            if (static_cast<unsigned char>(plain[k]) < 0x80)
                ASSERT_TRUE(first >= 'a' && first <= 'p') << "byte " << k;
            else
                ASSERT_TRUE(first >= 0x51 && first <= 0x60) << "byte " << k;
            ASSERT_TRUE(second >= 'a' && second <= 'p') << "byte " << k;
        }
        EXPECT_EQ(Unscrambled(scrambled), plain);
    }
}

TEST(PasswordScrambler, StateStartsAfreshAndKeyMatters)
{
    EXPECT_EQ(Scrambled("secret"), Scrambled("secret"));
    std::string a = Scrambled("secret1"), b = Scrambled("secret2");
    EXPECT_EQ(a.substr(0, 12), b.substr(0, 12));
    EXPECT_NE(a, b);
    EXPECT_NE(Scrambled("secret", "another-key-text1"), Scrambled("secret"));
    EXPECT_NE(Unscrambled(Scrambled("secret"), "another-key-text1"), "secret");
    // Only the first 16 characters of the key text are key bytes.
    EXPECT_EQ(Scrambled("secret", "abcdefghijklmnopXYZ"), Scrambled("secret", "abcdefghijklmnopQ"));
}

TEST(PasswordScrambler, OddLengthNulAndForeignCharacters)
{
    std::string scrambled = Scrambled("abc");
    EXPECT_EQ(Unscrambled(scrambled + "k"), "abc");
    EXPECT_EQ(Unscrambled(scrambled.substr(0, 5)), "ab");
    EXPECT_EQ(Unscrambled("a"), "");
    // The plain text ends at its first NUL.
    EXPECT_EQ(Unscrambled(Scrambled(std::string("ab\0cd", 5))), "ab");
    // Characters outside the alphabet give some bytes, never a failure.
    std::string odd = "ZZ~~\x01\x02\xfe\xff";
    EXPECT_LE(Unscrambled(odd).size(), 4u);
}

TEST(PasswordScrambler, PrintsNothing)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string text = "secret";
    ScramblePassword(text, "machine-key-0123");
    UnscramblePassword(text, "machine-key-0123");
    EXPECT_EQ(text, "secret");
    std::string empty;
    ScramblePassword(empty, "machine-key-0123");
    UnscramblePassword(empty, "machine-key-0123");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Files name the key they were scrambled with: a file that names none was written with the key of
// older versions and is read with it; new texts are written with the machine's key only.
TEST(PasswordScrambler, TheMachinesKeyWritesTheFormerOnlyReads)
{
    TestRoot root;
    std::string key, check, error;
    EXPECT_FALSE(GetScramblerKeyForWriting(key, check, error)) << "no key made yet";
    EXPECT_NE(error.find("siteconfig --machine-secrets"), std::string::npos) << error;
    ASSERT_TRUE(GetScramblerKeyForReading("", key, error));
    EXPECT_EQ(key, kFormerScramblerKey) << "older files are still read";
    EXPECT_FALSE(GetScramblerKeyForReading(ScramblerKeyCheck("some-other-key12"), key, error));

    CMachineSecretsReport report;
    ASSERT_TRUE(MakeMachineSecrets(report, error)) << error;
    EXPECT_TRUE(report.bScramblerKeyMade);
    ASSERT_TRUE(GetScramblerKeyForWriting(key, check, error)) << error;
    EXPECT_EQ(key.size(), 16u);
    EXPECT_NE(key, kFormerScramblerKey);
    EXPECT_EQ(check, ScramblerKeyCheck(key));
    EXPECT_EQ(check.find(key), std::string::npos) << "the check does not tell the key";
    EXPECT_NE(check, ScramblerKeyCheck(kFormerScramblerKey));
    std::string readKey;
    ASSERT_TRUE(GetScramblerKeyForReading(check, readKey, error)) << error;
    EXPECT_EQ(readKey, key);
    // A file scrambled with another machine's key is refused, not misread.
    EXPECT_FALSE(GetScramblerKeyForReading(ScramblerKeyCheck("some-other-key12"), readKey, error));
    EXPECT_NE(error.find("another key"), std::string::npos) << error;

    // Making the secrets again keeps the key: the stored passwords depend on it.
    ASSERT_TRUE(MakeMachineSecrets(report, error)) << error;
    EXPECT_FALSE(report.bScramblerKeyMade);
    std::string again;
    ASSERT_TRUE(ReadMachineScramblerKey(again, error));
    EXPECT_EQ(again, key);
}

// The console's saved login has a key of its own, which operators may read; the Communications
// Manager's key is not it. A console file of older versions (the daemon's key, or the compiled one)
// is still read, and every console file is written with the console's key.
TEST(PasswordScrambler, TheConsoleHasAKeyOfItsOwn)
{
    TestRoot root;
    std::string key, check, error;
    EXPECT_FALSE(GetScramblerKeyForWriting(key, check, error, EScramblerKey::Console)) << "no key made yet";
    CMachineSecretsReport report;
    ASSERT_TRUE(MakeMachineSecrets(report, error)) << error;
    EXPECT_TRUE(report.bScramblerKeyMade);
    EXPECT_TRUE(report.bConsoleKeyMade);
    EXPECT_NE(GetScramblerKeyPath(EScramblerKey::Console), GetScramblerKeyPath(EScramblerKey::Daemon));

    std::string daemonKey, consoleKey, consoleCheck;
    ASSERT_TRUE(ReadMachineScramblerKey(daemonKey, error, EScramblerKey::Daemon)) << error;
    ASSERT_TRUE(GetScramblerKeyForWriting(consoleKey, consoleCheck, error, EScramblerKey::Console)) << error;
    EXPECT_EQ(consoleKey.size(), 16u);
    EXPECT_NE(consoleKey, daemonKey);
    EXPECT_NE(consoleKey, kFormerScramblerKey);
    EXPECT_EQ(consoleCheck, ScramblerKeyCheck(consoleKey));

    struct Case
    {
        const char* what;
        std::string fileCheck;
        EScramblerKey reader;
        std::string expected; // empty: refused
    };
    const Case cases[] = {
        {"a console file of the console's key", consoleCheck, EScramblerKey::Console, consoleKey},
        {"a console file of older versions (the daemon's key)", ScramblerKeyCheck(daemonKey), EScramblerKey::Console,
         daemonKey},
        {"a console file of the compiled key", "", EScramblerKey::Console, kFormerScramblerKey},
        {"a console file of another machine", ScramblerKeyCheck("some-other-key12"), EScramblerKey::Console, ""},
        {"the daemon's options never take the console's key", consoleCheck, EScramblerKey::Daemon, ""},
        {"the daemon's options of its own key", ScramblerKeyCheck(daemonKey), EScramblerKey::Daemon, daemonKey},
    };
    for (const Case& c : cases)
    {
        std::string read;
        EXPECT_EQ(GetScramblerKeyForReading(c.fileCheck, read, error, c.reader), !c.expected.empty()) << c.what;
        EXPECT_EQ(read, c.expected) << c.what;
    }

    // A console without the daemon's key (an operator's account) still reads its own files; one
    // of the daemon's key is refused with a reason, never misread.
    ASSERT_EQ(unlink(GetScramblerKeyPath(EScramblerKey::Daemon).c_str()), 0);
    std::string read;
    EXPECT_TRUE(GetScramblerKeyForReading(consoleCheck, read, error, EScramblerKey::Console)) << error;
    EXPECT_FALSE(GetScramblerKeyForReading(ScramblerKeyCheck(daemonKey), read, error, EScramblerKey::Console));
    EXPECT_NE(error.find("administrators"), std::string::npos) << error;
}
