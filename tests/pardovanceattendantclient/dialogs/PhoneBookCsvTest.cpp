// Phone-book export and import against a real user database: byte-exact files, hostile names that
// come back whole, the 100-entry limit and its messages, duplicates by number.
#include "PhoneBookCsv.h"
#include "ConsoleWindowTestSupport.h"
#include "DialogStrings.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace PhoneBookCsv;

namespace
{
// Flattens the book to "name=number" strings in the order the database returns them, so that one
// vector comparison covers names, numbers, order and count.
std::vector<std::string> Names(UserDataAccessManager& db)
{
    std::vector<std::string> names;
    for (const auto& e : db.getAllAddressBookEntries(true))
        names.push_back(e.getName() + "=" + e.getNumber());
    return names;
}

// Turns the CString messages into std::string so that a whole outcome can be compared with a
// literal list, which also fails on an extra or missing message.
std::vector<std::string> Messages(const Outcome& outcome)
{
    std::vector<std::string> texts;
    for (const CString& m : outcome.messages)
        texts.emplace_back(m.GetString());
    return texts;
}

// Adds count entries with consecutive numbers, so none is a duplicate: 60 entries take 1000 to
// 1059. An ASSERT that fails here leaves this helper, not the test that called it.
void Fill(UserDataAccessManager& db, int count, int firstNumber = 1000)
{
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(db.addAddressBookEntry(
            AddressBookEntry("Entry " + std::to_string(i), std::to_string(firstNumber + i))));
}
} // namespace

TEST(PhoneBookLines, WhatAnImportTakes)
{
    struct Case
    {
        const char* line;
        bool accepted;
        const char* name;
        const char* number;
    };
    // Spaces, hyphens and a trailing carriage return drop out of the number, so "555-0199\r"
    // becomes 5550199. A comma inside a name needs quotes: "Smith, John,555" without them splits
    // into three fields and is refused. The header line fails because "Number" is no number, and
    // the last case fails with its 33 digits.
    const Case cases[] = {
        {"Ann,555", true, "Ann", "555"},
        {"Ann,555 123", true, "Ann", "555123"},
        {"Ann,555-0199\r", true, "Ann", "5550199"},
        {"O'Brien,201", true, "O'Brien", "201"},
        {"Åsa Öberg,4711", true, "Åsa Öberg", "4711"},
        {"\"Smith, John\",555", true, "Smith, John", "555"},
        {"\"Say \"\"hi\"\"\",77", true, "Say \"hi\"", "77"},
        {"Smith, John,555", false, "", ""},
        {"Name,Number", false, "", ""},
        {",555", false, "", ""},
        {"Ann,", false, "", ""},
        {"Ann,555x", false, "", ""},
        {"Ann,555,1", false, "", ""},
        {"\"Unclosed,555", false, "", ""},
        {"Bob,123456789012345678901234567890123", false, "", ""},
    };
    for (const Case& c : cases)
    {
        // Fresh strings for each case, so a result left from the line before cannot make this one
        // pass.
        std::string name, number;
        EXPECT_EQ(ParseLine(c.line, name, number), c.accepted) << c.line;
        // A refused line is judged by the return value alone; what it leaves in name and number is
        // not part of the contract tested here.
        if (c.accepted)
        {
            EXPECT_EQ(name, c.name) << c.line;
            EXPECT_EQ(number, c.number) << c.line;
        }
    }
    std::string name, number;
    // The number is valid here, so it is the 2000-character name that gets the line refused.
    EXPECT_FALSE(ParseLine(std::string(2000, 'a') + ",1", name, number));
}

TEST(PhoneBookFile, ExportIsByteExactAndHostileNamesRoundTrip)
{
    UserDatabase db;
    TempFolder folder;
    // Added out of order on purpose of the check below: "bob" goes in before "Anna" but is
    // exported after her, and the export ignores case, since plain byte order would put "bob"
    // behind "Smith, John".
    const std::vector<AddressBookEntry> entries = {
        {"bob", "202"},
        {"Anna", "201"},
        {"Smith, John", "5550100"},
        {"Say \"hi\"", "5550101"},
        {"Line\nBreak", "5550102"},
        {"Ünal Çelik; 日本", "5550103"},
        {"Robert'); DROP TABLE address_book;--", "5550104"},
    };
    for (const auto& e : entries)
        ASSERT_TRUE(db->addAddressBookEntry(e));
    Outcome out = Export(*db.Get(), folder / "phonebook.csv");
    EXPECT_TRUE(out.written);
    EXPECT_TRUE(out.messages.empty());
    std::string text = TestRoot::ReadFile(folder / "phonebook.csv");
    // Quotes appear just where a name holds a comma, a quote or a line break; the semicolon,
    // apostrophe and parentheses need none. Inner quotes are doubled. Records end in CR LF while
    // the break inside "Line\nBreak" stays a bare LF, so reading the file back must not treat that
    // LF as the end of a record.
    EXPECT_EQ(text, "Anna,201\r\n"
                    "bob,202\r\n"
                    "\"Line\nBreak\",5550102\r\n"
                    "Robert'); DROP TABLE address_book;--,5550104\r\n"
                    "\"Say \"\"hi\"\"\",5550101\r\n"
                    "\"Smith, John\",5550100\r\n"
                    "Ünal Çelik; 日本,5550103\r\n");

    // Into a fresh book: everything comes back as it was.
    std::vector<std::string> before = Names(*db.Get());
    // The book has to be emptied first, because an import skips numbers that already exist and
    // would otherwise bring in nothing.
    for (const auto& e : db->getAllAddressBookEntries(true))
        ASSERT_TRUE(db->deleteAddressBookEntryByID(e.getRowId()));
    Outcome in = Import(*db.Get(), folder / "phonebook.csv");
    EXPECT_EQ(in.imported, 7);
    EXPECT_EQ(Messages(in), std::vector<std::string>{"7 entries were imported."});
    EXPECT_EQ(Names(*db.Get()), before);

    // Again: every number exists already.
    Outcome again = Import(*db.Get(), folder / "phonebook.csv");
    EXPECT_EQ(again.imported, 0);
    EXPECT_EQ(Messages(again),
              std::vector<std::string>{DlgLoadString(IDS_PHONEBOOK_NOTHING_IMPORTED).GetString()});
}

TEST(PhoneBookFile, EmptyBookGivesAnEmptyFileAndAMessage)
{
    UserDatabase db;
    TempFolder folder;
    // An empty book still produces a file, of zero length, along with the message.
    Outcome out = Export(*db.Get(), folder / "empty.csv");
    EXPECT_EQ(Messages(out), std::vector<std::string>{"There are no phonebook entries to export!"});
    EXPECT_EQ(TestRoot::ReadFile(folder / "empty.csv"), "");
    // The book is empty here too, yet the failed write is the one message reported.
    Outcome bad = Export(*db.Get(), folder / "missing-folder/x.csv");
    EXPECT_EQ(Messages(bad), std::vector<std::string>{"File could not be written!"});
}

TEST(PhoneBookFile, ImportStopsAtOneHundredEntries)
{
    UserDatabase db;
    TempFolder folder;
    Fill(*db.Get(), 60);
    // The header is no entry and does not count towards the limit. With 60 entries present,
    // callers 0 to 39 bring the book to 100 and the last ten stay out.
    std::string text = "Name,Number\n";
    for (int i = 0; i < 50; ++i)
        text += "Caller " + std::to_string(i) + "," + std::to_string(7000 + i) + "\n";
    text += "Again,7001\n"; // a number earlier in the file
    TestRoot::WriteFile(folder / "big.csv", text);
    Outcome in = Import(*db.Get(), folder / "big.csv");
    EXPECT_EQ(in.imported, 40);
    EXPECT_EQ(Messages(in), (std::vector<std::string>{"Partial import due to maximum phonebook size reached!",
                                                      "40 entries were imported."}));
    EXPECT_EQ(db->getAddressBookEntriesCount(), 100);

    CString message;
    EXPECT_FALSE(CanImport(*db.Get(), message));
    EXPECT_EQ(message, "Phonebook entries cannot exceed 100!");
    // With the book full, Import reports the same text as CanImport and adds no count of entries.
    EXPECT_EQ(Messages(Import(*db.Get(), folder / "big.csv")), std::vector<std::string>{message.GetString()});
}

TEST(PhoneBookFile, ReachingOneHundredWithTheLastLineStillSaysPartial)
{
    UserDatabase db;
    TempFolder folder;
    Fill(*db.Get(), 98);
    // 98 entries and two new ones make exactly 100. The line left over repeats number 1 and could
    // not have been added anyway, but the partial message still comes.
    TestRoot::WriteFile(folder / "two.csv", "A,1\r\nB,2\r\nA again,1\r\n");
    Outcome in = Import(*db.Get(), folder / "two.csv");
    EXPECT_EQ(Messages(in), (std::vector<std::string>{"Partial import due to maximum phonebook size reached!",
                                                      "2 entries were imported."}));
}

TEST(PhoneBookFile, UnreadableHugeAndFormatlessFiles)
{
    UserDatabase db;
    TempFolder folder;
    EXPECT_EQ(Messages(Import(*db.Get(), folder / "nothing.csv")),
              std::vector<std::string>{"File could not be opened!"});
    // One byte over the limit. The content holds no valid line either, so the message shows that
    // the size was what refused it.
    TestRoot::WriteFile(folder / "huge.csv", std::string(kMaxFileBytes + 1, 'x'));
    EXPECT_EQ(Messages(Import(*db.Get(), folder / "huge.csv")),
              std::vector<std::string>{"The file is too large for a phonebook!"});
    // A header, a line without a comma and a line of empty fields: none of them yields an entry.
    TestRoot::WriteFile(folder / "junk.csv", "Name,Number\nhello\n,,,\n");
    Outcome junk = Import(*db.Get(), folder / "junk.csv");
    EXPECT_EQ(junk.imported, 0);
    EXPECT_EQ(db->getAddressBookEntriesCount(), 0);
    // A quote that never closes costs only its own line.
    TestRoot::WriteFile(folder / "quote.csv", "\"Open,1\nFine,2\n");
    // Quoted names may span lines, as the round trip above shows, so an unclosed quote must not
    // swallow the lines after it: "Fine,2" is still read.
    Outcome quote = Import(*db.Get(), folder / "quote.csv");
    EXPECT_EQ(quote.imported, 1);
    EXPECT_EQ(Names(*db.Get()), std::vector<std::string>{"Fine=2"});
}
