// The console's messages in the tests as their records: a message made from its record, a sent
// message read as one, compared with an expected one, or described as "Name {field value, ...}".
#pragma once

#include "Archive.h"
#include "ConsoleProtocol.h"
#include "File.h"
#include "QWDMessage.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// A message from its record; the tests fill the record's fields by name:
//     Feed(MessageOf(SCallInfoSystem{.status = RelationshipConnected, .party = 11001, .otherParty = 11}));
template <class Record> CQWDMessage MessageOf(const Record& record)
{
    CQWDMessage message(Record::kId);
    ConsoleProtocol::Write(message, record);
    return message;
}

// A message read as the record it should be.
template <class Record> Record ReadAs(const CQWDMessage& message)
{
    Record record;
    ConsoleProtocol::Read(message, record);
    return record;
}

// A record's fields as "name value" texts, in order.
struct CFieldTexts
{
    std::string text;
    void operator()(const char* name, const int32_t& value) { Add(name, std::to_string(value)); }
    void operator()(const char* name, const ConsoleProtocol::Long& value)
    {
        Add(name, std::to_string(value.value));
    }
    void operator()(const char* name, const CString& value) { Add(name, "'" + value.str() + "'"); }
    template <class T> void operator()(const char* name, const T&) { Add(name, "..."); }
    void Add(const char* name, const std::string& value)
    {
        text += (text.empty() ? "" : ", ") + std::string(name) + " " + value;
    }
};

template <class Record> std::string FieldTexts(const Record& record)
{
    CFieldTexts texts;
    const_cast<Record&>(record).Fields(texts);
    return texts.text;
}

inline std::vector<BYTE> Encoded(const CQWDMessage& message)
{
    CQWDMessage copy(message);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        copy.Serialize(ar);
        ar.Flush();
    }
    return file.Detach();
}

// Whether a sent message is the expected record: read as that record it has the same fields, and
// it is the message the console writes for the record (the same elements of the same types).
template <class Record>::testing::AssertionResult IsRecord(const CQWDMessage& sent, const Record& expected)
{
    Record read;
    ConsoleProtocol::Read(sent, read);
    if (sent.GetId() != Record::kId || FieldTexts(read) != FieldTexts(expected))
        return ::testing::AssertionFailure()
               << "sent " << GetMessageIDName(sent.GetId()) << " {" << FieldTexts(read) << "}, expected "
               << GetMessageIDName(Record::kId) << " {" << FieldTexts(expected) << "}";
    CQWDMessage written(Record::kId);
    ConsoleProtocol::Write(written, expected);
    if (Encoded(sent) != Encoded(written))
        return ::testing::AssertionFailure()
               << "sent {" << FieldTexts(read) << "} with other elements than its record";
    return ::testing::AssertionSuccess();
}

// An expected message as its record, "Name {field value, ...}", the form SentEvent gives a sent one.
template <class Record> std::string Event(const Record& record)
{
    return GetMessageIDName(Record::kId).str() + " {" + FieldTexts(record) + "}";
}

// A sent message as the record of its id (and, for a Command, of its sub-code) that the console
// writes; a message that this record does not write back element for element is marked so.
struct CSentEvent
{
    const CQWDMessage& sent;
    std::string text;
    template <class Record> void operator()()
    {
        if (!text.empty() || Record::kDirection != ConsoleProtocol::ToServer || Record::kId != sent.GetId())
            return;
        if constexpr (requires { Record::kCode; })
            if (Record::kCode != ConsoleProtocol::ReadCommandCode(sent))
                return;
        Record read;
        ConsoleProtocol::Read(sent, read);
        CQWDMessage written(Record::kId);
        ConsoleProtocol::Write(written, read);
        text = Event(read) + (Encoded(written) == Encoded(sent) ? "" : " with other elements");
    }
};
inline std::string SentEvent(const CQWDMessage& sent)
{
    CSentEvent event{sent, std::string()};
    ConsoleProtocol::ForEachMessage(event);
    return event.text.empty() ? GetMessageIDName(sent.GetId()).str() + " without a record" : event.text;
}

// An extension load of one extension: 201 Reception (11001), on hook, the user's own.
inline ConsoleProtocol::SInitialExtensionLoad ReceptionOnly()
{
    ConsoleProtocol::SInitialExtensionLoad load;
    load.entries = {{11001, "201", "Reception", ExtensionOnHook, "201"}};
    return load;
}
