// The archive over memory: little-endian numbers, the text length forms in both directions, the
// text limit, buffering of a storing archive, and misuse.
#include "Archive.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
// Returns the bytes a storing archive produces for whatever the callback writes. The inner block
// matters: the archive buffers, so it must be destroyed, and its bytes handed to the file, before
// Detach takes them.
std::vector<BYTE> Stored(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
    }
    return file.Detach();
}
} // namespace

TEST(Archive, NumbersAreLittleEndian)
{
    auto bytes = Stored(
        [](CArchive& ar)
        {
            // The casts choose the overload and so the stored width: 1, 2, 4, 4, 8 and 4 bytes, 23
            // in all.
            ar << static_cast<BYTE>(1) << static_cast<WORD>(0x0203) << static_cast<DWORD>(0x04050607)
               << static_cast<LONG>(-2) << static_cast<int64_t>(-3) << 1.0f;
        });
    // The float comes last: 1.0f is 0x3F800000, stored as 00 00 80 3F.
    EXPECT_EQ(bytes,
              (std::vector<BYTE>{1,    3,    2,    7,    6,    5,    4,    0xFE, 0xFF, 0xFF, 0xFF, 0xFD,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0x80, 0x3F}));
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    BYTE b;
    WORD w;
    DWORD dw;
    LONG l;
    int64_t ll;
    float f;
    ar >> b >> w >> dw >> l >> ll >> f;
    EXPECT_EQ(b, 1);
    EXPECT_EQ(w, 0x0203);
    EXPECT_EQ(dw, 0x04050607u);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(ll, -3);
    EXPECT_EQ(f, 1.0f);
    // All 23 bytes are used up, so even a one-byte read must throw.
    EXPECT_THROW(ar >> b, CArchiveException);
}

TEST(Archive, TextLengthFormsRoundTrip)
{
    // The lengths sit on both sides of each change of prefix form.
    for (size_t n : {0u, 1u, 254u, 255u, 65533u, 65534u, 65535u, 70000u})
    {
        SCOPED_TRACE(n);
        CString text(std::string(n, 'q'));
        auto bytes = Stored([&](CArchive& ar) { ar << text; });
        // A length below 255 takes one byte. From 255 a 0xFF byte and a WORD follow each other, 3
        // bytes. 65534 already needs the 7-byte form, because the WORD 0xFFFE marks wide text.
        size_t prefix = n < 255 ? 1 : n < 65534 ? 3 : 7;
        EXPECT_EQ(bytes.size(), prefix + n);
        CMemFile file(bytes.data(), bytes.size());
        CArchive ar(&file, CArchive::load);
        CString back;
        ar >> back;
        EXPECT_EQ(back, text);
    }
}

TEST(Archive, TheTextLimitIsCheckedBeforeReading)
{
    auto bytes = Stored([](CArchive& ar) { ar << CString("12345678901"); });
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    ar.SetMaxStringBytes(10);
    CString text;
    // Caught by hand rather than with EXPECT_THROW, so that the cause can be checked too.
    try
    {
        ar >> text;
        ADD_FAILURE();
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::limitExceeded);
    }
    // Wide text counts two bytes per unit: 6 units are 12 bytes.
    std::vector<BYTE> wide = {0xFF, 0xFE, 0xFF, 6, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0};
    CMemFile wideFile(wide.data(), wide.size());
    CArchive wideAr(&wideFile, CArchive::load);
    // Compared as 6 units the text would pass a limit of 10; only its 12 bytes exceed it.
    wideAr.SetMaxStringBytes(10);
    EXPECT_THROW(wideAr >> text, CArchiveException);
}

TEST(Archive, AStoringArchiveWritesWhenItsBufferIsFullOrFlushed)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store, 8);
    ar << static_cast<DWORD>(1);
    EXPECT_EQ(file.GetLength(), 0u);
    ar << static_cast<DWORD>(2);
    // The second DWORD fills the 8-byte buffer exactly, and that alone writes it out.
    EXPECT_EQ(file.GetLength(), 8u);
    ar << static_cast<BYTE>(3);
    ar.Abort();
    ar << static_cast<BYTE>(4);
    ar.Flush();
    EXPECT_EQ(file.GetLength(), 9u) << "aborted bytes are dropped and the archive stays usable";
    // Offset 8 holds the 4 written after Abort, not the dropped 3.
    EXPECT_EQ(file.GetData()[8], 4);
    BYTE b;
    EXPECT_THROW(ar >> b, CArchiveException) << "a storing archive does not load";
    ar.Close();
    EXPECT_THROW(ar << b, CArchiveException) << "a closed archive does not store";
}
