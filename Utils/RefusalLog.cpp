/*
 * Limits how often a refusal is logged. Admit answers, cause by cause, whether a line may be
 * written now; what it turns down is counted and told later, either with the first line of the
 * cause's next period or by TakeLeftOutSummary. The table of causes is bounded, and one mutex
 * guards it together with the counters.
 */
#include "RefusalLog.h"

#include <algorithm>
#include <chrono>
#include <vector>

CRefusalLog::CRefusalLog(Clock clock, int64_t nPeriodMs, size_t nMaxCauses, uint64_t nLinesPerPeriod)
    : m_clock(std::move(clock)), m_nPeriodMs(nPeriodMs), m_nMaxCauses(nMaxCauses),
      m_nLinesPerPeriod(std::max<uint64_t>(1, nLinesPerPeriod))
{
}

// Entries hold only their start times, so a new length also applies to periods already running.
void CRefusalLog::SetPeriod(int64_t nPeriodMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nPeriodMs = nPeriodMs;
}

int64_t CRefusalLog::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The caller holds m_mutex. Only a cause whose period is over may go, the oldest first; dropping
// one still running would give it fresh lines too early.
bool CRefusalLog::MakeRoomLocked(int64_t nNowMs)
{
    auto oldest = m_causes.end();
    for (auto it = m_causes.begin(); it != m_causes.end(); ++it)
        if (nNowMs - it->second.nPeriodStartMs >= m_nPeriodMs &&
            (oldest == m_causes.end() || it->second.nPeriodStartMs < oldest->second.nPeriodStartMs))
            oldest = it;
    if (oldest == m_causes.end())
        return false;
    // What it left out is kept in the count of causes without room of their own.
    m_nOverflowLeftOut += oldest->second.nLeftOut;
    m_causes.erase(oldest);
    return true;
}

bool CRefusalLog::Admit(std::string_view cause, uint64_t& nLeftOut)
{
    return Admit(cause, Now(), nLeftOut);
}

bool CRefusalLog::Admit(std::string_view cause, int64_t nNowMs, uint64_t& nLeftOut)
{
    nLeftOut = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_causes.find(std::string(cause));
    if (it == m_causes.end())
    {
        if (m_causes.size() >= m_nMaxCauses && !MakeRoomLocked(nNowMs))
        {
            ++m_nOverflowLeftOut;
            ++m_nLeftOutTotal;
            return false;
        }
        m_causes.emplace(std::string(cause), CCause{nNowMs, 1, 0});
        return true;
    }
    CCause& entry = it->second;
    // With a period of 1000 ms and two lines, calls at 0, 10, 20 and 1000 give written, written,
    // counted, then written with nLeftOut 1. A time before the start also counts as within the
    // period.
    if (nNowMs - entry.nPeriodStartMs < m_nPeriodMs)
    {
        if (entry.nLines < m_nLinesPerPeriod)
        {
            ++entry.nLines;
            return true;
        }
        ++entry.nLeftOut;
        ++m_nLeftOutTotal;
        return false;
    }
    // A new period: its first line tells what the last one left out.
    nLeftOut = entry.nLeftOut;
    entry.nLeftOut = 0;
    entry.nPeriodStartMs = nNowMs;
    entry.nLines = 1;
    return true;
}

void CRefusalLog::CountLeftOut(std::string_view cause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nLeftOutTotal;
    auto it = m_causes.find(std::string(cause));
    if (it == m_causes.end())
    {
        // The clock runs under m_mutex here, so it must not call back into this object.
        const int64_t nNowMs = Now();
        if (m_causes.size() >= m_nMaxCauses && !MakeRoomLocked(nNowMs))
        {
            ++m_nOverflowLeftOut;
            return;
        }
        // Not a line of its own: the cause's period is over at once.
        it = m_causes.emplace(std::string(cause), CCause{nNowMs - m_nPeriodMs, 0, 0}).first;
    }
    ++it->second.nLeftOut;
}

// True once, then false; nLeftOut is 0 either way, and the later calls do not show in
// TakeLeftOutSummary.
bool CRefusalLog::AdmitOnce(uint64_t& nLeftOut)
{
    nLeftOut = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bOnceWritten)
    {
        ++m_nOnceLeftOut;
        ++m_nLeftOutTotal;
        return false;
    }
    m_bOnceWritten = true;
    return true;
}

uint64_t CRefusalLog::GetLeftOutTotal() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLeftOutTotal;
}

// Each count is zeroed as it is told, so Admit does not report it again; m_nLeftOutTotal stays.
std::string CRefusalLog::TakeLeftOutSummary()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string summary;
    auto add = [&summary](const std::string& name, uint64_t& n)
    {
        if (n == 0)
            return;
        if (!summary.empty())
            summary += ", ";
        summary += name + ": " + std::to_string(n);
        n = 0;
    };
    // The pointers lead into the table's entries and hold because the lock is kept and nothing is
    // inserted or erased meanwhile.
    std::vector<std::pair<std::string, uint64_t*>> causes;
    for (auto& [name, entry] : m_causes)
        causes.emplace_back(name, &entry.nLeftOut);
    std::sort(causes.begin(), causes.end());
    for (auto& [name, n] : causes)
        add(name, *n);
    add("other causes", m_nOverflowLeftOut);
    return summary;
}

// The leading space lets the text follow a log line directly; zero adds nothing.
std::string CRefusalLog::LeftOutText(uint64_t nLeftOut)
{
    if (nLeftOut == 0)
        return std::string();
    return " (" + std::to_string(nLeftOut) + " more left out since the last such line)";
}
