// The console protocol's one message class in both ends' forms: the console's CQWDMessage and the
// server's CNetMessage. Every rule of the format runs once over each form (the exact bytes of
// every element, decoding with wide texts and unknown tags, element access, deep copies, round
// trips, streams cut at every byte, the limits on what the wire may announce); what only one form
// has follows: the console's trailer, the server's shared bytes and its reading of a console's
// stream, and that each end reads what the other writes.
#include "AllocationWatch.h"
#include "Archive.h"
#include "ConsoleMessageAccess.h"
#include "HexBytes.h"
#include "NetMessage.h"
#include "QWDMessage.h"
#include "WireCodec.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace
{
using Bytes = std::vector<uint8_t>;

// What tells the two forms apart.
template <class M> struct End;
template <> struct End<CQWDMessage>
{
    static constexpr const char* kClassName = "CQWDMessage";
    static constexpr bool kTrailer = true; // a console's message ends with 07 07 07
};
template <> struct End<CNetMessage>
{
    static constexpr const char* kClassName = "CNetMessage";
    static constexpr bool kTrailer = false;
};

template <class M> Bytes Encode(const M& message)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        const_cast<M&>(message).Serialize(ar);
        ar.Flush();
    }
    return file.Detach();
}

// The whole message as the form writes it: the bytes given, and the trailer of a console's message.
template <class M> std::string Written(const std::string& hex)
{
    return End<M>::kTrailer ? hex + " 07 07 07" : hex;
}

// The element bytes of a message: after the header, before any trailer.
template <class M> Bytes Body(const Bytes& bytes)
{
    return Bytes(bytes.begin() + 8, bytes.end() - (End<M>::kTrailer ? 3 : 0));
}

// The message as the server writes it, whichever form holds it: its bytes without a trailer.
template <class M> Bytes ServerForm(const M& message)
{
    Bytes bytes = Encode(message);
    bytes.resize(bytes.size() - (End<M>::kTrailer ? 3 : 0));
    return bytes;
}

// Loads one message (both forms read a message without a trailer); *pConsumed receives the bytes
// it took.
template <class M> M Decode(const Bytes& bytes, size_t* pConsumed = nullptr)
{
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    M message;
    message.Serialize(ar);
    if (pConsumed)
        *pConsumed = file.GetPosition() - ar.GetBufferedSize();
    return message;
}

template <class M> int ArchiveCause(const Bytes& bytes)
{
    try
    {
        Decode<M>(bytes);
    }
    catch (const CArchiveException& e)
    {
        return e.m_cause;
    }
    return -1;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

CString Text(size_t n, char c = 'x')
{
    return CString(std::string(n, c));
}

// The reading loop of an end over a stream whose bytes arrive in the pieces given.
class CPieceFile : public CFile
{
public:
    void Deliver(const uint8_t* data, size_t n)
    {
        if (n > 0)
            m_waiting.insert(m_waiting.end(), data, data + n);
    }
    UINT Read(void* lpBuf, UINT nCount) override
    {
        size_t n = std::min<size_t>(nCount, m_waiting.size());
        if (n == 0)
            return 0;
        std::memcpy(lpBuf, m_waiting.data(), n);
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<long>(n));
        return static_cast<UINT>(n);
    }
    void Write(const void*, UINT) override {}

private:
    Bytes m_waiting;
};

// Every whole message the stream holds so far, each in the server's form.
template <class M> std::vector<Bytes> ReadAll(CArchive& ar, CWireMessageScanner& scanner)
{
    std::vector<Bytes> messages;
    while (ar.FillBuffer(4096) > 0)
    {
    }
    M message;
    while (WireReadMessage(ar, scanner, message) == CWireMessageScanner::Complete)
        messages.push_back(ServerForm(message));
    return messages;
}

// Feeds the stream to a reader of the form in two pieces cut at every byte; each cut gives the
// expected messages, and the first piece gives just those wholly inside it.
template <class M>
void ExpectEveryCutReads(const std::vector<Bytes>& pieces, const std::vector<Bytes>& expected, bool bTrailers)
{
    const Bytes stream = [&]
    {
        Bytes all;
        for (const Bytes& piece : pieces)
            all.insert(all.end(), piece.begin(), piece.end());
        return all;
    }();
    for (size_t cut = 0; cut <= stream.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        CPieceFile file;
        CArchive ar(&file, CArchive::load);
        CWireMessageScanner scanner(bTrailers);
        file.Deliver(stream.data(), cut);
        std::vector<Bytes> got = ReadAll<M>(ar, scanner);
        const size_t whole = got.size();
        file.Deliver(stream.data() + cut, stream.size() - cut);
        std::vector<Bytes> rest = ReadAll<M>(ar, scanner);
        got.insert(got.end(), rest.begin(), rest.end());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(ToHex(got[i]), ToHex(expected[i]));
        EXPECT_TRUE(ar.IsBufferEmpty());
        size_t inFirst = 0;
        for (size_t end = 0, i = 0; i < pieces.size(); ++i)
        {
            end += pieces[i].size();
            if (end <= cut)
                ++inFirst;
        }
        EXPECT_EQ(whole, inFirst);
    }
}
} // namespace

template <class M> class ProtocolMessage : public ::testing::Test
{
};
using Forms = ::testing::Types<CQWDMessage, CNetMessage>;
class FormNames
{
public:
    template <class M> static std::string GetName(int) { return End<M>::kClassName; }
};
TYPED_TEST_SUITE(ProtocolMessage, Forms, FormNames);

TYPED_TEST(ProtocolMessage, ElementBytes)
{
    using M = TypeParam;
    struct Case
    {
        const char* name;
        std::function<void(M&)> build;
        const char* expectedStart; // the body (elements) starts with these bytes
        size_t bodyLength;         // and has this many bytes
    };
    const unsigned char buffer[] = {0xAA, 0xBB, 0xCC};
    const Case cases[] = {
        {"no elements", [](M&) {}, "", 0},
        {"text abc", [](M& m) { m.Add(CString("abc")); }, "0A 03 61 62 63", 5},
        {"int 5, value bytes zeroed", [](M& m) { m.Add(5); }, "05 05 00 00 00 00 00 00 00", 9},
        {"int, low byte first", [](M& m) { m.Add(0x01020304); }, "05 04 03 02 01 00 00 00 00", 9},
        {"empty text", [](M& m) { m.Add(CString("")); }, "0A 00", 2},
        {"text of 254 bytes: one length byte", [](M& m) { m.Add(Text(254)); }, "0A FE 78", 2 + 254},
        {"text of 255 bytes: FF and two bytes", [](M& m) { m.Add(Text(255)); }, "0A FF FF 00 78", 4 + 255},
        {"text of 65533 bytes", [](M& m) { m.Add(Text(65533)); }, "0A FF FD FF 78", 4 + 65533},
        {"text of 65534 bytes: FF FFFF and four bytes", [](M& m) { m.Add(Text(65534)); },
         "0A FF FF FF FE FF 00 00 78", 8 + 65534},
        {"SetAt(3, int 7) on an empty message: the gaps are empty texts", [](M& m) { m.SetAt(3, 7); },
         "0A 00 0A 00 0A 00 05 07 00 00 00 00 00 00 00", 15},
        {"SetAt(0, int -2)", [](M& m) { m.SetAt(0, -2); }, "05 FE FF FF FF 00 00 00 00", 9},
        {"buffer of 0 bytes", [](M& m) { m.Add(static_cast<const void*>(nullptr), 0u); }, "0B 00 00 00 00", 5},
        {"buffer of 0 bytes by SetAt", [](M& m) { m.SetAt(0, static_cast<const void*>(nullptr), 0u); },
         "0B 00 00 00 00", 5},
        {"buffer of 3 bytes", [&](M& m) { m.Add(buffer, 3u); }, "0B 03 00 00 00 AA BB CC", 8},
        {"buffer of 3 bytes by SetAt", [](M& m) { m.SetAt(0, "xyz", 3u); }, "0B 03 00 00 00 78 79 7A", 8},
        {"unsigned char", [](M& m) { m.Add(static_cast<unsigned char>(0xAB)); }, "00 AB 00 00 00 00 00 00 00", 9},
        {"char", [](M& m) { m.Add(static_cast<char>(-1)); }, "01 FF 00 00 00 00 00 00 00", 9},
        {"unsigned short", [](M& m) { m.Add(static_cast<unsigned short>(0x1234)); },
         "02 34 12 00 00 00 00 00 00", 9},
        {"short", [](M& m) { m.Add(static_cast<short>(-2)); }, "03 FE FF 00 00 00 00 00 00", 9},
        {"unsigned int", [](M& m) { m.Add(0xDEADBEEFu); }, "04 EF BE AD DE 00 00 00 00", 9},
        {"int -1", [](M& m) { m.Add(-1); }, "05 FF FF FF FF 00 00 00 00", 9},
        {"unsigned long: 32 bits", [](M& m) { m.Add(0x89ABCDEFul); }, "06 EF CD AB 89 00 00 00 00", 9},
        {"long -2: 32 bits", [](M& m) { m.Add(-2L); }, "07 FE FF FF FF 00 00 00 00", 9},
        {"long above 32 bits keeps the low 32", [](M& m) { m.Add(0x100000005L); }, "07 05 00 00 00 00 00 00 00",
         9},
        {"float 1", [](M& m) { m.Add(1.0f); }, "08 00 00 80 3F 00 00 00 00", 9},
        {"double 1", [](M& m) { m.Add(1.0); }, "09 00 00 00 00 00 00 F0 3F", 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        M message(61);
        c.build(message);
        const Bytes bytes = Encode(message);
        // The header: the id and the element count, four bytes each, low byte first.
        EXPECT_EQ(ToHex(Bytes(bytes.begin(), bytes.begin() + 8)),
                  ToHex(Cat({Hex("3D 00 00 00"), {static_cast<uint8_t>(message.GetNbElements()), 0, 0, 0}})));
        if (End<M>::kTrailer)
        {
            EXPECT_EQ(ToHex(Bytes(bytes.end() - 3, bytes.end())), "07 07 07");
        }
        Bytes body = Body<M>(bytes);
        Bytes start = Hex(c.expectedStart);
        ASSERT_GE(body.size(), start.size());
        EXPECT_EQ(ToHex(Bytes(body.begin(), body.begin() + static_cast<long>(start.size()))), ToHex(start));
        EXPECT_EQ(body.size(), c.bodyLength);
    }
}

TYPED_TEST(ProtocolMessage, WholeMessages)
{
    using M = TypeParam;
    EXPECT_EQ(ToHex(Encode(M(IsServerAlive))), Written<M>("2B 00 00 00 00 00 00 00"));
    EXPECT_EQ(ToHex(Encode(M(QWDClientDisconnect))), Written<M>("FC FF FF FF 00 00 00 00"));
    M two(UserJoin);
    two.Add(CString("7.31.1"));
    two.Add(7);
    EXPECT_EQ(ToHex(Encode(two)),
              Written<M>("00 00 00 00 02 00 00 00 0A 06 37 2E 33 31 2E 31 05 07 00 00 00 00 00 00 00"));
    // Writing resets the read cursor.
    M cursor(1);
    cursor.Add(1);
    int value = 0;
    cursor.GetNext(value);
    Encode(cursor);
    EXPECT_EQ(cursor.GetCurrentIndex(), 0);
}

TYPED_TEST(ProtocolMessage, Decoding)
{
    using M = TypeParam;
    struct Case
    {
        const char* name;
        const char* bytes; // a message without a trailer
        std::function<void(M&)> check;
    };
    const Case cases[] = {
        {"no elements", "0D 00 00 00 00 00 00 00",
         [](M& m)
         {
             EXPECT_EQ(m.GetId(), InitialLoadFinished);
             EXPECT_EQ(m.GetNbElements(), 0);
         }},
        {"negative count reads no element", "05 00 00 00 FB FF FF FF", [](M& m) { EXPECT_EQ(m.GetNbElements(), 0); }},
        {"tag 12 carries 8 value bytes",
         "01 00 00 00 02 00 00 00 0C 11 22 33 44 55 66 77 88 05 09 00 00 00 00 00 00 00",
         [](M& m)
         {
             ASSERT_EQ(m.GetNbElements(), 2);
             EXPECT_EQ(m.GetDataTypeAt(0), 12);
             int value = 0;
             m.GetAt(1, value);
             EXPECT_EQ(value, 9);
         }},
        {"tag 255 carries 8 value bytes, read as a number from the start", "01 00 00 00 01 00 00 00 FF 01 02 03 04 05 06 07 08",
         [](M& m)
         {
             EXPECT_EQ(m.GetDataTypeAt(0), 255);
             EXPECT_EQ(m.GetElement(0)->GetTag(), 255);
             int value = 0;
             m.GetAt(0, value);
             EXPECT_EQ(value, 0x04030201);
         }},
        {"wide text becomes UTF-8", "01 00 00 00 01 00 00 00 0A FF FE FF 03 41 00 42 00 E9 00",
         [](M& m)
         {
             CString text;
             m.GetAt(0, text);
             EXPECT_EQ(text, "AB\xC3\xA9");
             EXPECT_EQ(m.GetDataTypeAt(0), QWDTypeString);
         }},
        {"wide text with a surrogate pair", "01 00 00 00 01 00 00 00 0A FF FE FF 02 3D D8 00 DE",
         [](M& m)
         {
             CString text;
             m.GetAt(0, text);
             EXPECT_EQ(text, "\xF0\x9F\x98\x80");
         }},
        {"wide text with a lone surrogate", "01 00 00 00 01 00 00 00 0A FF FE FF 01 00 D8",
         [](M& m)
         {
             CString text;
             m.GetAt(0, text);
             EXPECT_EQ(text, "\xEF\xBF\xBD");
         }},
        {"text in a longer length form than needed", "01 00 00 00 01 00 00 00 0A FF FF FF 02 00 00 00 68 69",
         [](M& m)
         {
             CString text;
             m.GetAt(0, text);
             EXPECT_EQ(text, "hi");
         }},
        {"empty buffer has no block", "01 00 00 00 01 00 00 00 0B 00 00 00 00",
         [](M& m)
         {
             EXPECT_EQ(m.GetDataTypeAt(0), QWDTypeBuffer);
             EXPECT_EQ(m.GetElement(0)->GetBuffer().GetSize(), 0u);
             EXPECT_EQ(m.GetElement(0)->GetBuffer().GetData(), nullptr);
             unsigned char out = 0x55;
             m.GetAt(0, &out, 1u);
             EXPECT_EQ(out, 0x55);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes bytes = Hex(c.bytes);
        size_t consumed = 0;
        M message = Decode<M>(bytes, &consumed);
        EXPECT_EQ(consumed, bytes.size()) << "a message is read without a trailer and nothing beyond it";
        EXPECT_EQ(message.GetCurrentIndex(), 0);
        c.check(message);
    }
}

TYPED_TEST(ProtocolMessage, TextsOfEveryLengthFormComeBack)
{
    using M = TypeParam;
    for (size_t length : {0u, 254u, 255u, 65533u, 65534u, 70000u})
    {
        SCOPED_TRACE(length);
        M message(27);
        message.Add(Text(length, 'q'));
        CString text;
        Decode<M>(ServerForm(message)).GetAt(0, text);
        EXPECT_EQ(text, Text(length, 'q'));
    }
    // A wide text in the long length form.
    Bytes bytes = Hex("01 00 00 00 01 00 00 00 0A FF FE FF FF 2C 01");
    for (int i = 0; i < 300; ++i)
        bytes.insert(bytes.end(), {0x7A, 0x00});
    CString text;
    Decode<M>(bytes).GetAt(0, text);
    EXPECT_EQ(text, Text(300, 'z'));
}

TYPED_TEST(ProtocolMessage, AReusedMessageTakesOnlyTheLastMessageRead)
{
    using M = TypeParam;
    Bytes stream = Hex("01 00 00 00 03 00 00 00 05 01 00 00 00 00 00 00 00 0A 00 05 02 00 00 00 00 00 00 00"
                       "02 00 00 00 00 00 00 00");
    CMemFile file(stream.data(), stream.size());
    CArchive ar(&file, CArchive::load);
    M message;
    message.Serialize(ar);
    EXPECT_EQ(message.GetNbElements(), 3);
    message.Serialize(ar);
    EXPECT_EQ(message.GetId(), 2);
    EXPECT_EQ(message.GetNbElements(), 0);
}

TYPED_TEST(ProtocolMessage, BytesRunningOutRaiseEndOfFile)
{
    using M = TypeParam;
    const char* cut[] = {
        "2B 00 00",                                  // inside the id
        "2B 00 00 00 01 00",                         // inside the count
        "2B 00 00 00 01 00 00 00",                   // before the tag
        "2B 00 00 00 02 00 00 00 05 01 00 00 00 00 00 00 00", // a count above the elements present
        "2B 00 00 00 01 00 00 00 05 01 00",          // inside the value bytes
        "2B 00 00 00 01 00 00 00 0A FF 00",          // inside a length
        "2B 00 00 00 01 00 00 00 0A 05 61 62",       // text shorter than announced
        "2B 00 00 00 01 00 00 00 0B 04 00 00 00 01", // buffer shorter than announced
    };
    for (const char* bytes : cut)
    {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(ArchiveCause<M>(Hex(bytes)), CArchiveException::endOfFile);
    }
}

TYPED_TEST(ProtocolMessage, EveryElementTypeRoundTrips)
{
    using M = TypeParam;
    const unsigned char block[] = {0, 7, 7, 7, 255};
    M sent(RemoveCallSystem);
    sent.Add(static_cast<unsigned char>(255));
    sent.Add(static_cast<char>(-128));
    sent.Add(static_cast<unsigned short>(65535));
    sent.Add(static_cast<short>(-32768));
    sent.Add(4294967295u);
    sent.Add(std::numeric_limits<int>::min());
    sent.Add(4294967295ul);
    sent.Add(-2147483648L);
    sent.Add(-1.5f);
    sent.Add(std::numeric_limits<double>::max());
    sent.Add(CString("t\xC3\xA9xt with \x07\x07\x07 inside"));
    sent.Add(block, 5u);
    sent.Add(CString(""));

    M received = Decode<M>(ServerForm(sent));
    ASSERT_EQ(received.GetNbElements(), 13);
    const QWDDataType tags[] = {QWDTypeUChar,  QWDTypeChar,   QWDTypeUShort, QWDTypeShort, QWDTypeUInt,
                                QWDTypeInt,    QWDTypeULong,  QWDTypeLong,   QWDTypeFloat, QWDTypeDouble,
                                QWDTypeString, QWDTypeBuffer, QWDTypeString};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(received.GetDataTypeAt(i), tags[i]) << i;

    unsigned char uc = 0;
    char c = 0;
    unsigned short us = 0;
    short s = 0;
    unsigned int ui = 0;
    int n = 0;
    unsigned long ul = 0;
    long l = 0;
    float f = 0;
    double d = 0;
    CString text;
    unsigned char out[8] = {};
    CString empty("not yet");
    received.GetNext(uc);
    received.GetNext(c);
    received.GetNext(us);
    received.GetNext(s);
    received.GetNext(ui);
    received.GetNext(n);
    received.GetNext(ul);
    received.GetNext(l);
    received.GetNext(f);
    received.GetNext(d);
    received.GetNext(text);
    received.GetNext(out, sizeof out);
    received.GetNext(empty);
    EXPECT_EQ(uc, 255);
    EXPECT_EQ(c, -128);
    EXPECT_EQ(us, 65535);
    EXPECT_EQ(s, -32768);
    EXPECT_EQ(ui, 4294967295u);
    EXPECT_EQ(n, std::numeric_limits<int>::min());
    EXPECT_EQ(ul, 4294967295ul);
    EXPECT_EQ(l, -2147483648L);
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(d, std::numeric_limits<double>::max());
    EXPECT_EQ(text, "t\xC3\xA9xt with \x07\x07\x07 inside");
    EXPECT_EQ(std::memcmp(out, block, 5), 0);
    EXPECT_EQ(empty, "");
    EXPECT_TRUE(received.IsLastCurrentIndex());
    EXPECT_EQ(ToHex(ServerForm(received)), ToHex(ServerForm(sent)));
}

TYPED_TEST(ProtocolMessage, AccessRules)
{
    using M = TypeParam;
    M message(8);
    message.Add(CString("text"));
    message.Add(42);
    const unsigned char block[] = {1, 2, 3, 4};
    message.Add(block, 4u);

    // The tag is not compared: an int read of a text gives no error, a text read of an int gives
    // the element's (empty) text.
    int number = 123;
    message.GetAt(0, number);
    CString text("unchanged");
    message.GetAt(1, text);
    EXPECT_EQ(text, "");
    // Out of range leaves the output as it was.
    number = 77;
    message.GetAt(3, number);
    message.GetAt(-1, number);
    EXPECT_EQ(number, 77);
    EXPECT_EQ(message.GetDataTypeAt(-1), QWDTypeString);
    EXPECT_EQ(message.GetDataTypeAt(3), QWDTypeString);
    EXPECT_EQ(message.GetElement(3), nullptr);
    // Buffers: at most the capacity, nothing to a null destination, nothing from another tag.
    unsigned char out[4] = {9, 9, 9, 9};
    message.GetAt(2, out, 2u);
    EXPECT_EQ(ToHex(Bytes(out, out + 4)), "01 02 09 09");
    message.GetAt(2, nullptr, 4u);
    unsigned char untouched[2] = {9, 9};
    message.GetAt(1, untouched, 2u);
    EXPECT_EQ(ToHex(Bytes(untouched, untouched + 2)), "09 09");
    // A negative SetAt changes nothing; SetAt replaces whatever tag was there.
    message.SetAt(-1, 5);
    EXPECT_EQ(message.GetNbElements(), 3);
    message.SetAt(0, 9L);
    EXPECT_EQ(message.GetDataTypeAt(0), QWDTypeLong);
    long l = 0;
    message.GetAt(0, l);
    EXPECT_EQ(l, 9);
    message.SetAt(1, CString("replaced"));
    message.GetAt(1, text);
    EXPECT_EQ(text, "replaced");
    // The cursor advances even past the end.
    M empty;
    EXPECT_TRUE(empty.IsLastCurrentIndex());
    int ignored = 5;
    empty.GetNext(ignored);
    EXPECT_EQ(empty.GetCurrentIndex(), 1);
    EXPECT_EQ(ignored, 5);
    message.ResetCurrentIndex();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(message.IsLastCurrentIndex());
        message.GetNext(ignored);
    }
    EXPECT_TRUE(message.IsLastCurrentIndex());
}

TYPED_TEST(ProtocolMessage, CopiesAreDeep)
{
    using M = TypeParam;
    const unsigned char block[] = {5, 6, 7};
    auto source = std::make_unique<M>(93);
    source->Add(block, 3u);
    source->Add(CString("x"));
    source->SetAt(3, "packet", 6u);
    M copy(*source);
    M assigned;
    assigned = *source;
    assigned = assigned;
    source.reset();
    for (M* m : {&copy, &assigned})
    {
        unsigned char out[3] = {};
        m->GetAt(0, out, 3u);
        EXPECT_EQ(ToHex(Bytes(out, out + 3)), "05 06 07");
        std::string bytes;
        ASSERT_TRUE(m->GetBufferAt(3, bytes));
        EXPECT_EQ(bytes, "packet");
        EXPECT_EQ(m->GetId(), 93);
    }
    CSerialClass* runtime = M::GetThisClass();
    EXPECT_STREQ(runtime->m_lpszClassName, End<M>::kClassName);
    EXPECT_EQ(runtime->m_wSchema, 1u);
    std::unique_ptr<CObject> created(runtime->CreateObject());
    EXPECT_EQ(created->GetRuntimeClass(), runtime);
}

TYPED_TEST(ProtocolMessage, OverLimitAnnouncementsAreRefusedBeforeAllocating)
{
    using M = TypeParam;
    struct Case
    {
        const char* name;
        const char* bytes;
    };
    const Case cases[] = {
        {"element count 65537", "01 00 00 00 01 00 01 00"},
        {"element count 2^31-1", "01 00 00 00 FF FF FF 7F"},
        {"text of 2^31-1 bytes", "01 00 00 00 01 00 00 00 0A FF FF FF FF FF FF 7F"},
        {"text of 1 MiB + 1", "01 00 00 00 01 00 00 00 0A FF FF FF 01 00 10 00"},
        {"text with an eight-byte length", "01 00 00 00 01 00 00 00 0A FF FF FF FF FF FF FF 00 00 00 00 01 00 00 00"},
        {"wide text of 2^31 units", "01 00 00 00 01 00 00 00 0A FF FE FF FF FF FF 00 00 00 80"},
        {"buffer of 4 GiB - 1", "01 00 00 00 01 00 00 00 0B FF FF FF FF"},
        {"buffer of 16 MiB + 1", "01 00 00 00 01 00 00 00 0B 01 00 00 01"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes bytes = Hex(c.bytes);
        CAllocationWatch watch;
        EXPECT_EQ(ArchiveCause<M>(bytes), CArchiveException::limitExceeded);
        CWireMessageScanner scanner(false);
        EXPECT_EQ(scanner.Scan(bytes.data(), bytes.size()), CWireMessageScanner::Invalid);
        if (CAllocationWatch::Supported())
        {
            EXPECT_LT(watch.LargestNew(), 1u << 20);
            EXPECT_LT(watch.PeakGrowth(), 256u << 20);
        }
    }
    // At the limits the values are accepted (the bytes then run out).
    EXPECT_EQ(ArchiveCause<M>(Hex("01 00 00 00 00 00 01 00")), CArchiveException::endOfFile);
    EXPECT_EQ(ArchiveCause<M>(Hex("01 00 00 00 01 00 00 00 0A FF FF FF 00 00 10 00")),
              CArchiveException::endOfFile);
    // A count far above the elements present costs nothing before the bytes run out.
    CAllocationWatch watch;
    EXPECT_EQ(ArchiveCause<M>(Hex("01 00 00 00 00 00 01 00 05 01 00 00 00 00 00 00 00")),
              CArchiveException::endOfFile);
    if (CAllocationWatch::Supported())
    {
        EXPECT_LT(watch.LargestNew(), 64u * 1024);
    }
}

// Each end reads the other end's stream: a console the server's messages as they come, the
// server a console's messages, each followed by 07 07 07.
TYPED_TEST(ProtocolMessage, AStreamCutAtEveryByteGivesTheSameMessages)
{
    using M = TypeParam;
    const bool bFromConsoles = !End<M>::kTrailer;
    const unsigned char block[] = {7, 7, 7, 0, 1};
    std::vector<CNetMessage> sent;
    sent.emplace_back(InitialLoadFinished);
    sent.emplace_back(InitialExtensionLoad);
    sent.back().SetAt(0, 2);
    sent.back().SetAt(1, 11001L);
    sent.back().SetAt(2, Text(300, 'n'));
    sent.back().SetAt(3, 460551); // 00 07 07 07: no separator inside a message
    sent.emplace_back(FileTransferPacket);
    sent.back().Add(0);
    sent.back().Add(5);
    sent.back().Add(block, 5u);
    sent.emplace_back(QWDPingClient);
    sent.back().Add(1.25);
    std::vector<Bytes> pieces;
    std::vector<Bytes> expected;
    for (const CNetMessage& m : sent)
    {
        expected.push_back(ServerForm(m));
        pieces.push_back(bFromConsoles ? Cat({expected.back(), Hex("07 07 07")}) : expected.back());
    }
    // A wide text, which is kept narrow once read.
    const Bytes wide = Hex("63 00 00 00 01 00 00 00 0A FF FE FF 02 41 00 42 00");
    pieces.push_back(bFromConsoles ? Cat({wide, Hex("07 07 07")}) : wide);
    expected.push_back(Hex("63 00 00 00 01 00 00 00 0A 02 41 42"));
    ExpectEveryCutReads<M>(pieces, expected, bFromConsoles);
}

// The two ends write the same elements as the same bytes, and each reads what the other writes.
TEST(ProtocolMessageEnds, EachEndReadsWhatTheOtherWrites)
{
    CNetMessage server(8);
    CQWDMessage console(8);
    for (CProtocolMessage* m : std::initializer_list<CProtocolMessage*>{&server, &console})
    {
        m->SetAt(0, 1);
        m->SetAt(1, 11001L);
        m->SetAt(2, CString("201"));
        m->SetAt(3, CString("Reception"));
        m->SetAt(4, 7);
        m->SetAt(5, CString("201"));
    }
    EXPECT_EQ(ToHex(ServerForm(server)), ToHex(ServerForm(console)));
    EXPECT_EQ(ToHex(Encode(console)), ToHex(Cat({Encode(server), Hex("07 07 07")})));
    EXPECT_EQ(ToHex(EncodeConsoleMessage(console, true)), ToHex(Encode(console)));

    // What the server writes, a console reads.
    const Bytes fromServer = Encode(server);
    CQWDMessage read;
    ASSERT_EQ(DecodeServerMessage(fromServer.data(), fromServer.size(), read), static_cast<long>(fromServer.size()));
    int url = 0;
    read.GetAt(1, url);
    EXPECT_EQ(url, 11001);
    EXPECT_EQ(read.GetDataTypeAt(1), QWDTypeLong);
    EXPECT_EQ(ToHex(ServerForm(Decode<CQWDMessage>(fromServer))), ToHex(fromServer));

    // A console's message, its trailer cut off by the server's connection, reads back into the
    // same elements.
    CQWDMessage join(UserJoin);
    join.Add(CString("7.31.1"));
    join.Add(CString("201"));
    join.Add(CString("secret"));
    const Bytes wire = Encode(join);
    size_t consumed = 0;
    CNetMessage received = Decode<CNetMessage>(Bytes(wire.begin(), wire.end() - 3), &consumed);
    EXPECT_EQ(consumed, wire.size() - 3);
    EXPECT_EQ(received.GetId(), UserJoin);
    CString extension;
    received.GetAt(1, extension);
    EXPECT_EQ(extension, "201");
    EXPECT_EQ(ToHex(ServerForm(received)), ToHex(ServerForm(join)));
}

// The server's reading of a console's stream: each message must be followed by 07 07 07, and a
// value holding 07 07 07 does not cut it.
TEST(ProtocolMessageEnds, AConsolesFramingIsStructural)
{
    CQWDMessage chat(PrivateMessage);
    chat.Add(460551);
    chat.Add(CString("\x07\x07\x07\x07"));
    const Bytes one = Encode(chat);
    ExpectEveryCutReads<CNetMessage>({one, one}, {ServerForm(chat), ServerForm(chat)}, true);
    Bytes wrong = one;
    wrong.back() = 0x08;
    CWireMessageScanner scanner(true);
    EXPECT_EQ(scanner.Scan(wrong.data(), wrong.size()), CWireMessageScanner::Invalid);
    EXPECT_NE(scanner.GetError().find("07 07 07"), std::string::npos);
}

// The server encodes a message once into bytes that every connection's queue shares; they are
// the message's own bytes.
TEST(ProtocolMessageEnds, TheServersSharedBytesAreEncodedOnce)
{
    CNetMessage message(ExtensionStatusChanged);
    message.SetAt(0, 1);
    message.SetAt(1, 11001L);
    message.SetAt(2, 7);
    CNetMessageBytes bytes = EncodeNetMessage(message);
    CNetMessageBytes shared = bytes;
    EXPECT_EQ(bytes.get(), shared.get());
    EXPECT_EQ(bytes->size(), 8u + 9u * 3u);
    EXPECT_EQ(ToHex(Bytes(bytes->begin(), bytes->end())), ToHex(Encode(message)));
}

TEST(ProtocolMessageStream, AMessageIsAtMostFourMiB)
{
    // Five texts of 1 MiB: every element is within its limit, the message is not.
    Bytes head = Hex("01 00 00 00 05 00 00 00");
    Bytes element = Hex("0A FF FF FF 00 00 10 00");
    element.resize(element.size() + (1u << 20), 'a');
    Bytes stream = head;
    CWireMessageScanner scanner(false);
    CWireMessageScanner::EResult result = CWireMessageScanner::NeedMore;
    for (int i = 0; i < 5 && result == CWireMessageScanner::NeedMore; ++i)
    {
        stream.insert(stream.end(), element.begin(), element.end());
        result = scanner.Scan(stream.data(), stream.size());
    }
    EXPECT_EQ(result, CWireMessageScanner::Invalid);
    EXPECT_LE(stream.size(), (4u << 20) + element.size());
    // A declared element that would end past the limit is refused as soon as its length is known.
    CWireMessageScanner early(false);
    Bytes announce = Hex("01 00 00 00 01 00 00 00 0B 00 00 F0 00");
    EXPECT_EQ(early.Scan(announce.data(), announce.size()), CWireMessageScanner::Invalid);
}
