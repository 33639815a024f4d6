// The field machinery of the console-protocol catalogue (ConsoleProtocol.h): the element types a
// field can have on the wire, and the three walks over a message record: writing its fields into a
// message object, reading them back, and describing its layout.
//
// A record lists its fields in wire order in a member template Fields(visitor), calling
// visitor(name, field) once per field. A field is one of:
//   int32_t             an int element (tag 5)
//   Long                a long element (tag 7); 32 bits on the wire
//   CString             a text element (tag 10)
//   Buffer              a raw-byte element (tag 11)
//   std::optional<T>    a trailing element that may be absent (written only when it holds a value)
//   std::vector<Entry>  a repeated group: an int count, then each entry's fields in turn
//
// The walks work on the protocol's message class (ProtocolMessage.h), as CNetMessage on the server
// and CQWDMessage in the console programs.
#pragma once

#include "CString.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace ConsoleProtocol
{
enum class EDirection
{
    ToServer,  // console to Communications Manager (followed by 07 07 07 on the wire)
    ToConsole, // Communications Manager to console
};

enum EFieldType : int
{
    FieldInt = 5,
    FieldLong = 7,
    FieldText = 10,
    FieldBuffer = 11,
};

// A long element: 32 bits on the wire (tag 7).
struct Long
{
    int32_t value = 0;

    Long() = default;
    Long(int32_t v) : value(v) {}
    operator int32_t() const { return value; }
};

// A raw-byte element (tag 11).
struct Buffer
{
    std::string bytes;

    friend bool operator==(const Buffer&, const Buffer&) = default;
};

template <class T> struct IsVector : std::false_type
{
};
template <class T> struct IsVector<std::vector<T>> : std::true_type
{
};
template <class T> struct IsOptional : std::false_type
{
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type
{
};

// Counts the elements one entry of a repeated group occupies.
struct CFieldCounter
{
    int nCount = 0;
    template <class T> void operator()(const char*, T&) { ++nCount; }
};

template <class Entry> int ElementsPerEntry()
{
    Entry entry;
    CFieldCounter counter;
    entry.Fields(counter);
    return counter.nCount;
}

// Writes fields at consecutive indices from 0.
template <class M> class CFieldWriter
{
public:
    explicit CFieldWriter(M& message) : m_message(message) {}

    void operator()(const char*, const int32_t& value)
    {
        m_message.SetAt(m_nIndex++, static_cast<int>(value));
    }
    void operator()(const char*, const Long& value)
    {
        m_message.SetAt(m_nIndex++, static_cast<long>(value.value));
    }
    void operator()(const char*, const CString& value) { m_message.SetAt(m_nIndex++, value); }
    void operator()(const char*, const Buffer& value)
    {
        m_message.SetAt(m_nIndex++, static_cast<const void*>(value.bytes.data()),
                        static_cast<unsigned>(value.bytes.size()));
    }
    template <class T> void operator()(const char* name, const std::optional<T>& value)
    {
        if (value)
            (*this)(name, *value);
    }
    template <class Entry> void operator()(const char* name, const std::vector<Entry>& entries)
    {
        (*this)(name, static_cast<int32_t>(entries.size()));
        for (const Entry& entry : entries)
            const_cast<Entry&>(entry).Fields(*this);
    }

private:
    M& m_message;
    long m_nIndex = 0;
};

// Reads fields from consecutive indices. A missing element leaves the field as it was (a number 0
// and a text empty in a fresh record). A group count is trusted only as far as the elements that
// follow it hold whole entries, so a hostile count costs nothing.
template <class M> class CFieldReader
{
public:
    explicit CFieldReader(const M& message) : m_message(message) {}

    void operator()(const char*, int32_t& value)
    {
        int n = value;
        m_message.GetAt(m_nIndex++, n);
        value = n;
    }
    void operator()(const char*, Long& value)
    {
        int n = value.value;
        m_message.GetAt(m_nIndex++, n);
        value.value = n;
    }
    void operator()(const char*, CString& value) { m_message.GetAt(m_nIndex++, value); }
    void operator()(const char*, Buffer& value) { m_message.GetBufferAt(m_nIndex++, value.bytes); }
    template <class T> void operator()(const char* name, std::optional<T>& value)
    {
        if (m_nIndex >= static_cast<long>(m_message.GetNbElements()))
        {
            ++m_nIndex;
            value.reset();
            return;
        }
        T inner{};
        (*this)(name, inner);
        value = inner;
    }
    template <class Entry> void operator()(const char* name, std::vector<Entry>& entries)
    {
        int32_t nCount = 0;
        (*this)(name, nCount);
        entries.clear();
        const long nLeft = static_cast<long>(m_message.GetNbElements()) - m_nIndex;
        const int nPer = ElementsPerEntry<Entry>();
        if (nCount <= 0 || nLeft <= 0 || nPer <= 0)
            return;
        const long nWhole = nLeft / nPer;
        const long nTake = nCount < nWhole ? nCount : nWhole;
        entries.resize(static_cast<size_t>(nTake));
        for (Entry& entry : entries)
            entry.Fields(*this);
    }

private:
    const M& m_message;
    long m_nIndex = 0;
};

// The element types a record produces, in wire order (a group's count and every entry's fields).
class CFieldDescriber
{
public:
    void operator()(const char*, const int32_t&) { m_types.push_back(FieldInt); }
    void operator()(const char*, const Long&) { m_types.push_back(FieldLong); }
    void operator()(const char*, const CString&) { m_types.push_back(FieldText); }
    void operator()(const char*, const Buffer&) { m_types.push_back(FieldBuffer); }
    template <class T> void operator()(const char* name, const std::optional<T>& value)
    {
        if (value)
            (*this)(name, *value);
    }
    template <class Entry> void operator()(const char* name, const std::vector<Entry>& entries)
    {
        (*this)(name, int32_t{});
        for (const Entry& entry : entries)
            const_cast<Entry&>(entry).Fields(*this);
    }

    std::vector<EFieldType> m_types;
};

// The names of a record's top-level fields, in order.
struct CFieldNamer
{
    template <class T> void operator()(const char* name, const T&) { m_names.push_back(name); }
    std::vector<std::string> m_names;
};
} // namespace ConsoleProtocol
