// Calls on the simulated PBX as every console sees them, and every call command of a console as
// the PBX receives it.
#include "CSimCallerId.h"
#include "E2ESupport.h"

#include <algorithm>
#include <functional>

using namespace ConsoleProtocol;

namespace
{
// One message can carry several extensions, so every entry is looked at. True means that the
// status occurred somewhere in the messages, not that it is the present one; a caller who wants
// news passes only the messages after a mark.
bool HasExtensionStatus(const std::vector<CNetMessage>& messages, int url, int status)
{
    for (const CNetMessage& m : messages)
    {
        if (m.GetId() != ExtensionStatusChanged)
            continue;
        for (const auto& entry : ReadRecord<SExtensionStatusChanged>(m).entries)
            if (entry.url == url && entry.status == status)
                return true;
    }
    return false;
}

bool HasCallInfo(const std::vector<CNetMessage>& messages, int status, int party, int other)
{
    for (const CNetMessage& m : messages)
    {
        if (m.GetId() != CallInfoSystem)
            continue;
        auto info = ReadRecord<SCallInfoSystem>(m);
        if (info.status == status && info.party == party && info.otherParty == other &&
            info.partyAgain == party)
            return true;
    }
    return false;
}

// What the PBX received after the first `before` commands, without the pings.
std::vector<std::string> CommandsSince(CPbxSimulator& sim, size_t before)
{
    // The list is copied once, so commands that arrive meanwhile do not disturb the work below.
    // The count in `before` must have been taken from the same simulator earlier, or the range
    // would start past the end.
    std::vector<std::string> commands = sim.ReceivedCommands();
    std::vector<std::string> after(commands.begin() + static_cast<ptrdiff_t>(before), commands.end());
    // A ping may fall between two commands at any moment and would make an exact comparison depend
    // on timing.
    after.erase(std::remove(after.begin(), after.end(), std::string("AT|I3\r")), after.end());
    return after;
}
} // namespace

// Follows one call through ringing, answer and hangup, for which extension 11001 is expected to
// show status 4, 7 and 2 in turn. The marks are taken again before each stage, so that a message
// of an earlier stage cannot satisfy a later wait.
TEST_F(E2ETest, ACallOnThePbxReachesEveryConsole)
{
    std::vector<std::unique_ptr<CScriptedConsole>> consoles;
    for (const char* extension : {"201", "202", "204"})
    {
        consoles.push_back(site.LogIn(extension));
        ASSERT_TRUE(consoles.back());
    }
    // Each console has a message list of its own length, so each needs its own mark. They are
    // taken before the call is made; later, a quick message could already lie before the mark.
    std::vector<size_t> marks;
    for (auto& console : consoles)
        marks.push_back(console->Count());

    ASSERT_TRUE(site.sim.IncomingCall(11, "201", "5551234", "Alice"));
    for (size_t i = 0; i < consoles.size(); ++i)
    {
        CScriptedConsole& console = *consoles[i];
        ASSERT_TRUE(console.WaitUntil(
            [](const std::vector<CNetMessage>& m) {
                // Waits for both directions of the relation, since the extension and the line are
                // reported separately.
                return HasExtensionStatus(m, 11001, 4) && HasCallInfo(m, 1, 11001, 11) &&
                       HasCallInfo(m, 1, 11, 11001);
            },
            10000))
            << "console " << i;
        SLineStatusChanged line;
        ASSERT_TRUE(console.WaitForRecord<SLineStatusChanged>(
            line, 5000, [](const SLineStatusChanged& r) { return r.lineNumber == 11 && r.status == 4; },
            marks[i]));
        EXPECT_EQ(line.inbound, 1);
        SCallerId callerId;
        ASSERT_TRUE(console.WaitForRecord(callerId, 5000, {}, marks[i]));
        EXPECT_EQ(callerId.name, "Alice");
        EXPECT_EQ(callerId.lineNumber, 11);
        EXPECT_EQ(callerId.incoming, 1);
        // The relation from the extension's side carries the caller, with an inbound call type.
        SCallInfoSystem info;
        ASSERT_TRUE(console.WaitForRecord<SCallInfoSystem>(
            info, 5000, [](const SCallInfoSystem& r) { return r.party == 11001; }, marks[i]));
        EXPECT_EQ(info.callType, 2);
        SRelationshipStatus relations;
        ASSERT_TRUE(console.WaitForRecord(relations, 5000, {}, marks[i]));
        // Fatal, because the lines below read entry 0.
        ASSERT_FALSE(relations.entries.empty());
        EXPECT_EQ(relations.entries[0].extension, 11001);
        EXPECT_EQ(relations.entries[0].otherParty, 11);
    }

    for (size_t i = 0; i < consoles.size(); ++i)
        marks[i] = consoles[i]->Count();
    ASSERT_TRUE(site.sim.Answer(11001));
    for (size_t i = 0; i < consoles.size(); ++i)
        ASSERT_TRUE(consoles[i]->WaitUntil(
            [&](const std::vector<CNetMessage>& m)
            {
                // Only what came after the mark counts. This relies on the console keeping its
                // messages, so that the list is never shorter than the mark.
                std::vector<CNetMessage> since(m.begin() + static_cast<ptrdiff_t>(marks[i]), m.end());
                return HasExtensionStatus(since, 11001, 7) && HasCallInfo(since, 3, 11001, 11);
            },
            10000))
            << "console " << i;

    for (size_t i = 0; i < consoles.size(); ++i)
        marks[i] = consoles[i]->Count();
    ASSERT_TRUE(site.sim.Hangup(11001));
    for (size_t i = 0; i < consoles.size(); ++i)
        ASSERT_TRUE(consoles[i]->WaitUntil(
            [&](const std::vector<CNetMessage>& m)
            {
                std::vector<CNetMessage> since(m.begin() + static_cast<ptrdiff_t>(marks[i]), m.end());
                return HasExtensionStatus(since, 11001, 2);
            },
            10000))
            << "console " << i;
}

// Sends each kind of call command as a typed record and compares the text the simulator receives,
// then sends commands that must not arrive. All of them use one console, so a later command that
// arrives tells that the earlier ones were handled.
TEST_F(E2ETest, EveryCallCommandReachesThePbxAsItsCommandText)
{
    std::unique_ptr<CScriptedConsole> console = site.LogIn("201");
    ASSERT_TRUE(console);
    struct Case
    {
        // A function hides the type of the record, so commands of different types fit into one
        // table.
        std::function<CNetMessage()> build;
        std::string expected;
    };
    auto make = [](auto record)
    {
        // The record is captured by value, so a case keeps its values whatever happens to the
        // variable later. Its type supplies the message number through kId.
        return [record]
        {
            CNetMessage message(decltype(record)::kId);
            Write(message, record);
            return message;
        };
    };
    SCommandDial dial;
    dial.extension = 11001;
    dial.number = "205";
    // The same command with `external` set: the expected text changes from D to D2.
    SCommandDial dialOut = dial;
    dialOut.number = "5551234";
    dialOut.external = 1;
    SCommandFlash flash;
    flash.extension = 11001;
    // The digit is appended to the code, giving F3; left at its default it does not appear and the
    // text is a plain F.
    SCommandFlash flashDigit = flash;
    flashDigit.digit = 3;
    SCommandHangup hangup;
    hangup.extension = 11001;
    SCommandPickup pickup;
    pickup.first = 11001;
    pickup.second = 11002;
    SCommandBlindTransfer transfer;
    transfer.extension = 11001;
    transfer.target = "202";
    SCommandPark park;
    park.extension = 11001;
    SCommandRedirect redirect;
    redirect.extension = 11001;
    redirect.target = "203";
    SCommandUnpark unpark;
    unpark.first = 11001;
    // The second number is a park slot here, not a party.
    unpark.second = 500;
    SCommandTransferParked transferParked;
    transferParked.first = 11002;
    transferParked.second = 501;
    SCommandForward forward;
    forward.first = 11001;
    forward.second = 11002;
    const std::vector<Case> cases{
        {make(dial), "AT|!C=11001,D,205\r"},
        {make(dialOut), "AT|!C=11001,D2,5551234\r"},
        {make(flash), "AT|!C=11001,F\r"},
        {make(flashDigit), "AT|!C=11001,F3\r"},
        {make(hangup), "AT|!C=11001,H\r"},
        {make(pickup), "AT|!C=11001,P,11002\r"},
        {make(transfer), "AT|!C=11001,T,202\r"},
        {make(park), "AT|!C=11001,PA\r"},
        {make(redirect), "AT|!C=11001,RE,203\r"},
        {make(unpark), "AT|!C=11001,DP,500\r"},
        {make(transferParked), "AT|!C=11002,TRP,501\r"},
        {make(forward), "AT|!C=11001,FRW,11002\r"},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(console->Send(c.build()));
        // The expected texts all differ, so a count of 1 can only come from this case. Each
        // command is waited for before the next one is sent.
        EXPECT_TRUE(PollUntil([&] { return site.sim.CountReceived(c.expected) == 1; }, 5000)) << c.expected;
    }

    // What never reaches the PBX: no sub-code, a text that is no number, a number outside the
    // numbering plan.
    size_t before = site.sim.ReceivedCommands().size();
    CNetMessage noCode(Command);
    noCode.SetAt(0, 11);
    noCode.SetAt(1, 11001);
    ASSERT_TRUE(console->Send(noCode));
    SCommandDial injected = dial;
    // Passed on unchecked, this text would end the dial command at its carriage return and begin a
    // second one: the PBX would read a dial of 205 from 11001 and then a dial of 999 from 11002.
    injected.number = "205\rAT|!C=11002,D,999";
    ASSERT_TRUE(console->SendRecord(injected));
    SCommandHangup nowhere;
    nowhere.extension = 99999;
    ASSERT_TRUE(console->SendRecord(nowhere));
    // A last command that is taken shows that the three before it were handled.
    ASSERT_TRUE(console->SendRecord(hangup));
    // The count is 2 because the table above already sent this same hangup once.
    ASSERT_TRUE(PollUntil([&] { return site.sim.CountReceived("AT|!C=11001,H\r") == 2; }, 5000));
    EXPECT_EQ(CommandsSince(site.sim, before), (std::vector<std::string>{"AT|!C=11001,H\r"}));
}

// Every number and text of a call command is checked once, where the console's request is read:
// what fails the check never reaches the PBX, and the console is told nothing (as for any command).
TEST_F(E2ETest, BadNumbersAndTextsAreRefusedWhereTheyEnter)
{
    // Collects every send first and runs them afterwards in one go: 9 texts in 4 commands, 5 party
    // numbers in 5 commands and 2 single cases make 63 requests, none of which may show up at the
    // PBX.
    std::unique_ptr<CScriptedConsole> console = site.LogIn("201");
    ASSERT_TRUE(console);
    // The length 3 keeps the null character inside the string, and the split literal keeps \0 and
    // 5 from being read as one octal escape. The text of 33 ones holds nothing but digits, so only
    // its length can be the reason to refuse it.
    const std::string badTexts[] = {"205\rAT|!C=11002,D,999", "205,H", "205|1", "20a", " 205", "+15551234",
                                    std::string("2\0" "5", 3), std::string(33, '1'), "\xff"};
    // Includes zero, a negative number and the largest 32-bit int, so that the limits of the type
    // are tried as well as plain unknown numbers.
    const int badParties[] = {0, -1, 99999, 2147483647, 100};
    std::vector<std::function<bool()>> sends;
    for (const std::string& text : badTexts)
    {
        SCommandDial dial;
        dial.extension = 11001;
        dial.number = CString(text);
        SCommandDial dialOut = dial;
        dialOut.external = 1;
        SCommandBlindTransfer transfer;
        transfer.extension = 11001;
        transfer.target = CString(text);
        SCommandRedirect redirect;
        redirect.extension = 11001;
        redirect.target = CString(text);
        // Each function owns a copy of its record, because the local ones are gone when the loop
        // moves on. The console is held by reference and must outlive the list.
        sends.push_back([&console, dial] { return console->SendRecord(dial); });
        sends.push_back([&console, dialOut] { return console->SendRecord(dialOut); });
        sends.push_back([&console, transfer] { return console->SendRecord(transfer); });
        sends.push_back([&console, redirect] { return console->SendRecord(redirect); });
    }
    for (int party : badParties)
    {
        SCommandDial dial;
        dial.extension = party;
        dial.number = "205";
        SCommandPickup pickup;
        // Only one field of each record is bad and the others hold values that are accepted
        // elsewhere, so a refusal can have no other cause.
        pickup.first = 11001;
        pickup.second = party;
        SCommandForward forward;
        forward.first = party;
        forward.second = 11002;
        SCommandUnpark unpark;
        unpark.first = 11001;
        unpark.second = party; // no park slot either
        SCommandTransferParked transferParked;
        transferParked.first = 11002;
        transferParked.second = party;
        for (auto send : std::vector<std::function<bool()>>{
                 [&console, dial] { return console->SendRecord(dial); },
                 [&console, pickup] { return console->SendRecord(pickup); },
                 [&console, forward] { return console->SendRecord(forward); },
                 [&console, unpark] { return console->SendRecord(unpark); },
                 [&console, transferParked] { return console->SendRecord(transferParked); }})
            sends.push_back(send);
    }
    SCommandFlash flash;
    flash.extension = 11001;
    // The other test has digit 3 accepted; 10 is no single digit.
    flash.digit = 10;
    sends.push_back([&console, flash] { return console->SendRecord(flash); });
    SCommandUnpark unparkExtension;
    unparkExtension.first = 11001;
    unparkExtension.second = 11002; // a party, but no park slot
    sends.push_back([&console, unparkExtension] { return console->SendRecord(unparkExtension); });

    // Counted after the login and just before the first send, so that commands from the start of
    // the link are left out of the comparison.
    const size_t before = site.sim.ReceivedCommands().size();
    // True tells only that the message was sent: refused commands give it too, so the proof has to
    // come from the simulator.
    for (const std::function<bool()>& send : sends)
        ASSERT_TRUE(send());
    // A last command that is taken shows that every one before it was handled; the console is
    // still served.
    SCommandHangup hangup;
    hangup.extension = 11001;
    ASSERT_TRUE(console->SendRecord(hangup));
    ASSERT_TRUE(PollUntil([&] { return site.sim.CountReceived("AT|!C=11001,H\r") == 1; }, 5000));
    // Comparing the whole list, not just a count, would show any refused command that got through,
    // in whatever changed form.
    EXPECT_EQ(CommandsSince(site.sim, before), (std::vector<std::string>{"AT|!C=11001,H\r"}));
    EXPECT_EQ(site.sim.ConnectionCount(), 1);
}

// An absence cannot be waited for, so two later events are put behind the stranger's command, and
// the count of 0 is read only after both. The park command also shows that the way to the PBX was
// open all the time.
TEST_F(E2ETest, CommandsBeforeLoginDoNotReachThePbx)
{
    std::unique_ptr<CScriptedConsole> stranger = site.Connect();
    ASSERT_TRUE(stranger);
    SCommandHangup hangup;
    hangup.extension = 11001;
    ASSERT_TRUE(stranger->SendRecord(hangup));
    // A refused login answers after the command was handled.
    ASSERT_EQ(stranger->Login("201", "wrong"), RepeatInitialExtensionLoadPromptPassword);
    // The logged-in console's command after it arrives; the stranger's never does.
    std::unique_ptr<CScriptedConsole> console = site.LogIn("202");
    ASSERT_TRUE(console);
    SCommandPark park;
    park.extension = 11002;
    ASSERT_TRUE(console->SendRecord(park));
    ASSERT_TRUE(PollUntil([&] { return site.sim.CountReceived("AT|!C=11002,PA\r") == 1; }, 5000));
    EXPECT_EQ(site.sim.CountReceived("AT|!C=11001,H\r"), 0);
}

// A caller id that carries only a number, another than the one on the line, names another caller:
// every console is given that caller with the link's text for a missing name, never the previous
// caller's name. A caller id that carries only a name names the number on the line.
TEST_F(E2ETest, ACallerIdWithAnotherNumberNeverKeepsThePreviousCallersName)
{
    std::vector<std::unique_ptr<CScriptedConsole>> consoles;
    for (const char* extension : {"201", "202"})
    {
        consoles.push_back(site.LogIn(extension));
        ASSERT_TRUE(consoles.back());
    }
    // Every console is given the caller id of line 11, after its first `from` messages.
    auto everyConsoleIsGiven = [&](const std::vector<size_t>& from, const std::string& name, const std::string& number)
    {
        // A failed expectation does not end the loop, so one run names every console that missed
        // the caller id.
        for (size_t i = 0; i < consoles.size(); ++i)
        {
            SCallerId callerId;
            EXPECT_TRUE(consoles[i]->WaitForRecord<SCallerId>(
                callerId, 10000,
                [&](const SCallerId& r) { return r.lineNumber == 11 && r.name == name && r.number == number; },
                from[i]))
                << "console " << i << " was not given " << name << " / " << number;
        }
    };
    auto marks = [&]
    {
        // Has to be called before the event is sent, or a quick message could fall before the mark
        // and be missed.
        std::vector<size_t> at;
        for (auto& console : consoles)
            at.push_back(console->Count());
        return at;
    };

    std::vector<size_t> from = marks();
    ASSERT_TRUE(site.sim.IncomingCall(11, "201", "6135557777", "Wanda Wu"));
    // This number is expected with dashes, 613-555-7777, while those of the two events sent
    // directly below are expected as bare digits.
    everyConsoleIsGiven(from, "Wanda Wu", "613-555-7777");

    from = marks();
    site.sim.SendEvent(CSimCallerId::IncomingEvent(11, SIM_CID_SDMF, "6135550000", "", CSimCallerId::DateTimeNow()));
    everyConsoleIsGiven(from, "<inbound>", "6135550000");
    // The wait above is content with one right record. This pass reads all the caller ids received
    // since the mark, so the old name would also be found in a record that came just before the
    // right one.
    for (size_t i = 0; i < consoles.size(); ++i)
    {
        const std::vector<CNetMessage> messages = consoles[i]->Messages();
        for (size_t m = from[i]; m < messages.size(); ++m)
            if (messages[m].GetId() == CallerId)
            {
                EXPECT_NE(ReadRecord<SCallerId>(messages[m]).name, "Wanda Wu") << "console " << i;
            }
    }

    from = marks();
    // The number is left empty; 6135550000 in the expectation below can only come from the event
    // before.
    site.sim.SendEvent(CSimCallerId::CidEvent(11, "", "Walter Wu"));
    everyConsoleIsGiven(from, "Walter Wu", "6135550000");
}
