/*
 * Keeps a history of the box's calls by comparing the live call map with the stored records, and
 * writes each record as one line of text that can be read back. Observe drives it: StageOf reduces
 * a live call to a stage, which is added only when it differs from the last one, and records whose
 * call is gone are ended. SetCallerId and NameAgain only fill in a record Observe has already
 * started, so Observe has to see the call first. Find's binary search needs the records sorted by
 * id. Format and Parse mirror each other, so a change to one layout needs the other.
 */
#include "CSimCallRecord.h"

#include "CSimPbx.h"
#include "CSimSite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace
{
// Escapes blanks and every separator Format uses, so Parse can cut the line before it decodes
// anything: "Ann 7" becomes "Ann%207". The unsigned char keeps bytes from 0x80 up at two hex
// digits.
std::string Encode(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
    {
        if (c > ' ' && c < 0x7F && c != '%' && c != '=' && c != '|' && c != ',' && c != ':' && c != '@')
            out += static_cast<char>(c);
        else
        {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Undoes Encode. On a broken escape it returns false, and out keeps what was decoded up to there.
bool Decode(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        // Both digits must be there before std::stoi runs, since it throws on text that is no
        // number. "%4" fails here, "%41" passes.
        if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

// Empty text gives no parts, so "ext=" reads as an empty list, but "a," gives two parts, the
// second empty.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    size_t start = 0;
    for (;;)
    {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// With at most 18 characters the value stays below the int64_t limit of about 9.2e18, so
// std::stoll cannot overflow and throw. On failure value is left as it was.
bool ToInt64(const std::string& text, int64_t& value)
{
    if (text.empty() || text.size() > 18)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(isdigit(static_cast<unsigned char>(text[i])) || (i == 0 && text[i] == '-' && text.size() > 1)))
            return false;
    value = std::stoll(text);
    return true;
}

// Checks the range before narrowing: 3000000000 passes ToInt64 but is refused here.
bool ToInt(const std::string& text, int& value)
{
    int64_t wide = 0;
    if (!ToInt64(text, wide) || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    value = static_cast<int>(wide);
    return true;
}

std::string JoinInts(const std::vector<int>& values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text;
}

// Empty text is a valid empty list, but "1,,2" fails on its empty middle part.
bool ParseInts(const std::string& text, std::vector<int>& values)
{
    values.clear();
    for (const std::string& part : Split(text, ','))
    {
        int value = 0;
        if (!ToInt(part, value))
            return false;
        values.push_back(value);
    }
    return true;
}

// The stage a call is in now.
CSimCallStage StageOf(const CSimCall& call)
{
    // The time stays 0 here; Observe stamps it. The order of the parties matters, because SameAs
    // compares them in order.
    CSimCallStage stage;
    switch (call.phase)
    {
    case CSimCall::Ringing:
        stage.state = "ring";
        stage.parties = {call.caller};
        stage.parties.insert(stage.parties.end(), call.ringing.begin(), call.ringing.end());
        break;
    case CSimCall::Connected:
        stage.state = "talk";
        stage.parties = {call.caller, call.answerer};
        break;
    case CSimCall::Held:
        stage.state = "held";
        // The holder comes first, and the held party is whichever of the two is not holding:
        // caller 11 held by answerer 11001 gives 11001, 11.
        stage.parties = {call.heldBy, call.heldBy == call.caller ? call.answerer : call.caller};
        break;
    case CSimCall::Parked:
        stage.state = "parked";
        stage.parties = {call.parkedBy, call.caller};
        stage.slot = call.parkSlot;
        break;
    case CSimCall::VoiceMail:
        stage.state = "voicemail";
        stage.parties = {call.caller, call.mailbox};
        break;
    case CSimCall::Queued:
        stage.state = "queued";
        stage.parties = {call.caller, call.queuedAt};
        break;
    }
    return stage;
}

// An id the site does not know is of no kind, so Observe can pass party fields without checking
// them first.
bool IsKind(const CSimSite& site, int id, CSimResource::Kind kind)
{
    const CSimResource* r = site.Find(id);
    return r && r->kind == kind;
}
} // namespace

const CSimCallStage* CSimCallRecord::StageAt(int64_t ms) const
{
    if (ms < startMs || (Ended() && ms >= endMs))
        return nullptr;
    // The last stage in the list that began at or before ms wins. With stages at 1000 and 4000,
    // 3999 gives the first and 4000 the second. Of two stages with the same time the later one is
    // found.
    const CSimCallStage* found = nullptr;
    for (const CSimCallStage& stage : stages)
        if (stage.ms <= ms)
            found = &stage;
    return found;
}

std::string CSimCallRecord::Format() const
{
    std::string text = "call id=" + std::to_string(id) + " line=" + std::to_string(line) +
                       " inbound=" + (inbound ? "1" : "0") + " form=" + Encode(form) + " sent=" + (sent ? "1" : "0") +
                       " number=" + Encode(number) + " name=" + Encode(name) + " start=" + std::to_string(startMs) +
                       " end=" + std::to_string(endMs) + " by=" + Encode(endedBy) + " ext=" + JoinInts(extensions);
    if (namedAgainMs)
        text += " again=" + std::to_string(namedAgainMs) + ":" + Encode(numberAgain);
    text += " stages=";
    for (size_t i = 0; i < stages.size(); ++i)
    {
        const CSimCallStage& stage = stages[i];
        // The state is written without encoding, which works because StageOf's state names hold no
        // separator.
        text += (i ? "|" : "") + stage.state + "@" + std::to_string(stage.ms) + ":" + JoinInts(stage.parties);
        // Slot 0 is left out; Parse then finds two fields and keeps the default 0.
        if (stage.slot)
            text += ":" + std::to_string(stage.slot);
    }
    return text;
}

// Clears record first, so after a failure it holds only what was read before the bad word. Keys
// may come in any order, and only id is required.
bool CSimCallRecord::Parse(const std::string& line, CSimCallRecord& record)
{
    record = CSimCallRecord();
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word != "call")
        return false;
    bool hasId = false;
    while (in >> word)
    {
        const size_t equals = word.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        bool ok = true;
        if (key == "id")
            ok = hasId = ToInt(value, record.id);
        else if (key == "line")
            ok = ToInt(value, record.line);
        else if (key == "inbound" || key == "sent")
        {
            ok = value == "0" || value == "1";
            (key == "inbound" ? record.inbound : record.sent) = value == "1";
        }
        else if (key == "form")
            ok = Decode(value, record.form);
        else if (key == "number")
            ok = Decode(value, record.number);
        else if (key == "name")
            ok = Decode(value, record.name);
        else if (key == "start")
            ok = ToInt64(value, record.startMs);
        else if (key == "end")
            ok = ToInt64(value, record.endMs);
        else if (key == "by")
            ok = Decode(value, record.endedBy);
        else if (key == "ext")
            ok = ParseInts(value, record.extensions);
        else if (key == "again")
        {
            const size_t colon = value.find(':');
            ok = colon != std::string::npos && ToInt64(value.substr(0, colon), record.namedAgainMs) &&
                 Decode(value.substr(colon + 1), record.numberAgain);
        }
        else if (key == "stages")
        {
            for (const std::string& text : Split(value, '|'))
            {
                const size_t at = text.find('@');
                // "parked@5000:11001,11:3" gives the fields "5000", "11001,11" and "3"; the third,
                // the slot, is optional.
                std::vector<std::string> fields = Split(text.substr(at == std::string::npos ? 0 : at + 1), ':');
                CSimCallStage stage;
                if (at == std::string::npos || fields.size() < 2 || fields.size() > 3)
                    return false;
                stage.state = text.substr(0, at);
                if (!ToInt64(fields[0], stage.ms) || !ParseInts(fields[1], stage.parties) ||
                    (fields.size() == 3 && !ToInt(fields[2], stage.slot)))
                    return false;
                record.stages.push_back(stage);
            }
        }
        // Keys of a later layout are passed over.
        if (!ok)
            return false;
    }
    return hasId;
}

int64_t CSimCallRecords::Now() const
{
    // Calling an empty std::function throws, so the wall clock steps in when none was set.
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Returns null for an unknown id. The pointer stays good when records are appended, but not once
// its own record is dropped from the front.
CSimCallRecord* CSimCallRecords::Find(int id)
{
    auto it = std::lower_bound(m_records.begin(), m_records.end(), id,
                               [](const CSimCallRecord& record, int value) { return record.id < value; });
    return it != m_records.end() && it->id == id ? &*it : nullptr;
}

void CSimCallRecords::End(CSimCallRecord& record, const std::string& reason, int64_t now)
{
    // The first end stands; a later one changes neither time nor reason.
    if (record.Ended())
        return;
    // A call that starts and ends within one millisecond still lasts one: start 5000 and now 5000
    // give end 5001, so StageAt(5000) finds its stage.
    record.endMs = std::max(now, record.startMs + 1);
    record.endedBy = reason;
}

void CSimCallRecords::Observe(const std::map<int, CSimCall>& calls, const CSimSite& site)
{
    // Read once, so all changes found in one pass carry the same time.
    const int64_t now = Now();
    for (const auto& [id, call] : calls)
    {
        CSimCallRecord* record = Find(id);
        if (!record)
        {
            // Appending a smaller id behind a larger one would break the order Find relies on. The
            // map runs in ascending id order, so new calls are appended in order.
            if (!m_records.empty() && m_records.back().id > id)
                continue; // older than the record keeps
            CSimCallRecord fresh;
            fresh.id = id;
            fresh.startMs = now;
            fresh.inbound = call.inbound;
            m_records.push_back(fresh);
            record = &m_records.back();
        }
        CSimCallStage stage = StageOf(call);
        stage.ms = now;
        const CSimCallStage* last = record->LastStage();
        if (!last || !last->SameAs(stage))
            record->stages.push_back(stage);
        // All party fields are looked at, whatever the phase; those that are neither a line nor an
        // extension drop out below. The first line found stays, and each extension is added once.
        std::vector<int> parties = {call.caller, call.answerer, call.heldBy, call.parkedBy, call.queuedAt};
        parties.insert(parties.end(), call.ringing.begin(), call.ringing.end());
        for (int party : parties)
        {
            if (!record->line && IsKind(site, party, CSimResource::Line))
                record->line = party;
            const bool extension = IsKind(site, party, CSimResource::LocalExtension) ||
                                   IsKind(site, party, CSimResource::RemoteExtension);
            if (extension && std::find(record->extensions.begin(), record->extensions.end(), party) ==
                                 record->extensions.end())
                record->extensions.push_back(party);
        }
    }
    for (CSimCallRecord& record : m_records)
        if (!record.Ended() && !calls.count(record.id))
            End(record, "ended", now);
    // Only ended records are dropped, and only from the front, so the deque can grow past
    // kMaxRecords while its oldest call still goes on.
    while (m_records.size() > kMaxRecords && m_records.front().Ended())
        m_records.pop_front();
}

void CSimCallRecords::SetCallerId(int id, ESimCallerIdFormat format, bool sent, const std::string& number,
                                  const std::string& name)
{
    CSimCallRecord* record = Find(id);
    if (!record)
        return;
    // The texts are stored as SentTexts gives them, cut or replaced by a reason letter, and are
    // filled in even when sent is false.
    record->form = CSimCallerId::FormatName(format);
    record->sent = sent;
    CSimCallerId::SentTexts(format, number, name, record->number, record->name);
}

void CSimCallRecords::NameAgain(int id, const std::string& number)
{
    if (CSimCallRecord* record = Find(id))
    {
        // Only the latest renaming is kept; a second one overwrites the first.
        record->namedAgainMs = Now();
        record->numberAgain = number;
    }
}

void CSimCallRecords::EndAll(const std::string& reason)
{
    const int64_t now = Now();
    for (CSimCallRecord& record : m_records)
        End(record, reason, now);
}

std::vector<CSimCallRecord> CSimCallRecords::Records(size_t count) const
{
    // With 5 records and a count of 2, first is 3 and the last two are copied. A count of 0, or
    // one not below the size, gives them all.
    const size_t first = count && count < m_records.size() ? m_records.size() - count : 0;
    return std::vector<CSimCallRecord>(m_records.begin() + static_cast<std::ptrdiff_t>(first), m_records.end());
}
