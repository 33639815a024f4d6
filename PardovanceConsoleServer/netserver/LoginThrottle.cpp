#include "LoginThrottle.h"

#include <algorithm>

namespace
{
// Failures an entry keeps, in thresholds.
constexpr size_t kKeptPerThreshold = 8;
} // namespace

void CLoginThrottle::SetSettings(const CLoginThrottleSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
}

std::vector<std::pair<std::string, std::string>> CLoginThrottle::KeysOf(const CLoginAttempt& attempt)
{
    if (attempt.bLocalAdmin)
        return {{"the local administrator login", ""}};
    std::vector<std::pair<std::string, std::string>> keys{{"address " + attempt.strAddress, attempt.strUser}};
    if (!attempt.strUser.empty())
        keys.emplace_back("user " + attempt.strUser, attempt.strAddress);
    return keys;
}

bool CLoginThrottle::Expire(Entries::iterator it, int64_t nNowMs)
{
    const CEntry& entry = it->second;
    bool bQuiet = entry.failures.empty() || nNowMs - entry.failures.back().nMs >= m_settings.nWindowMs;
    // A held attempt keeps its turn.
    if (bQuiet && entry.bookings.empty())
    {
        m_entries.erase(it);
        return false;
    }
    return true;
}

void CLoginThrottle::Reassess(CEntry& entry, int64_t nNowMs)
{
    size_t nRecent = static_cast<size_t>(std::count_if(entry.failures.begin(), entry.failures.end(),
                                                       [&](const CFailure& failure)
                                                       { return nNowMs - failure.nMs <= m_settings.nWindowMs; }));
    bool bSlowed = m_settings.nFailures > 0 && nRecent >= static_cast<size_t>(m_settings.nFailures);
    if (bSlowed && !entry.bSlowed)
        entry.nNextDelayMs = m_settings.nFirstDelayMs;
    else if (!bSlowed)
        entry.nNextDelayMs = 0;
    entry.bSlowed = bSlowed;
}

std::string CLoginThrottle::PairOf(const CLoginAttempt& attempt)
{
    if (attempt.bLocalAdmin)
        return "the local administrator login";
    return attempt.strAddress + "\n" + attempt.strUser;
}

bool CLoginThrottle::AddressFailedFor(const CLoginAttempt& attempt, int64_t nNowMs) const
{
    auto it = m_entries.find("address " + attempt.strAddress);
    if (it == m_entries.end())
        return false;
    return std::any_of(it->second.failures.begin(), it->second.failures.end(),
                       [&](const CFailure& failure)
                       { return failure.strOther == attempt.strUser && nNowMs - failure.nMs < m_settings.nWindowMs; });
}

void CLoginThrottle::DropAbandoned(const std::string& pair)
{
    auto held = m_heldPairs.find(pair);
    if (held == m_heldPairs.end())
        return;
    std::vector<Ticket> abandoned;
    for (Ticket ticket : held->second)
    {
        auto booked = m_tickets.find(ticket);
        if (booked != m_tickets.end() && booked->second.abandoned && booked->second.abandoned())
            abandoned.push_back(ticket);
    }
    for (Ticket ticket : abandoned)
        ReleaseLocked(ticket, false);
}

int64_t CLoginThrottle::TakeDelay(const CLoginAttempt& attempt, int64_t nNowMs, Ticket& ticket,
                                  const Abandoned& abandoned, int64_t& nWaitMs)
{
    ticket = 0;
    nWaitMs = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    // An attempt given up before its answer does not hold this one back, nor count in its delay.
    std::string pair = PairOf(attempt);
    DropAbandoned(pair);
    std::vector<CEntry*> slowed;
    std::vector<std::string> names;
    int64_t nAnswerMs = nNowMs;
    int64_t nPairDelayMs = 0;
    const std::vector<std::pair<std::string, std::string>> keys = KeysOf(attempt);
    for (size_t nKey = 0; nKey < keys.size(); ++nKey)
    {
        const auto& name = keys[nKey].first;
        auto it = m_entries.find(name);
        if (it == m_entries.end() || !Expire(it, nNowMs) || !it->second.bSlowed)
            continue;
        // A user's slowing down holds back only the addresses that guessed at it.
        if (nKey > 0 && !AddressFailedFor(attempt, nNowMs))
            continue;
        CEntry& entry = it->second;
        // After the last attempt still held, but never later than the longest delay from now.
        int64_t nLastMs = nNowMs;
        for (const auto& booking : entry.bookings)
            nLastMs = std::max(nLastMs, booking.second);
        nAnswerMs = std::max(nAnswerMs, std::min(nLastMs + entry.nNextDelayMs, nNowMs + m_settings.nMaxDelayMs));
        nPairDelayMs = std::max(nPairDelayMs, std::min(entry.nNextDelayMs, m_settings.nMaxDelayMs));
        slowed.push_back(&entry);
        names.push_back(name);
    }
    if (slowed.empty())
        return 0;
    auto held = m_heldPairs.find(pair);
    if (held != m_heldPairs.end() && !held->second.empty())
    {
        const int64_t nPairLastMs = m_tickets[held->second.back()].nAnswerMs;
        // A few attempts of the address and user wait their turns; more are not tried at all.
        if (held->second.size() >= std::max<size_t>(1, m_settings.nHeldPerPair))
        {
            nWaitMs = std::max<int64_t>(0, nPairLastMs - nNowMs);
            return kQueueFull;
        }
        // Each after the one before it by the delay: the attempts of one address and user come no
        // faster for waiting together.
        nAnswerMs = std::max(nAnswerMs, nPairLastMs + nPairDelayMs);
    }
    ticket = ++m_nLastTicket;
    for (CEntry* entry : slowed)
    {
        entry->bookings[ticket] = nAnswerMs;
        entry->nNextDelayMs = std::min(entry->nNextDelayMs * 2, m_settings.nMaxDelayMs);
    }
    m_heldPairs[pair].push_back(ticket);
    m_tickets[ticket] = CBooking{std::move(names), std::move(pair), nAnswerMs, abandoned};
    return nAnswerMs - nNowMs;
}

bool CLoginThrottle::Release(Ticket ticket, bool bAnswered)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ReleaseLocked(ticket, bAnswered);
}

bool CLoginThrottle::ReleaseLocked(Ticket ticket, bool bAnswered)
{
    auto booked = m_tickets.find(ticket);
    if (booked == m_tickets.end())
        return false;
    auto held = m_heldPairs.find(booked->second.strPair);
    if (held != m_heldPairs.end())
    {
        std::erase(held->second, ticket);
        if (held->second.empty())
            m_heldPairs.erase(held);
    }
    for (const std::string& name : booked->second.entries)
    {
        auto it = m_entries.find(name);
        if (it == m_entries.end() || it->second.bookings.erase(ticket) == 0)
            continue;
        CEntry& entry = it->second;
        if (!bAnswered && entry.bSlowed)
            entry.nNextDelayMs = std::max(m_settings.nFirstDelayMs, entry.nNextDelayMs / 2);
    }
    // The check goes with the booking, outside any use of it.
    m_tickets.erase(booked);
    return true;
}

std::string CLoginThrottle::OnFailure(const CLoginAttempt& attempt, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string started;
    for (const auto& key : KeysOf(attempt))
    {
        const auto& name = key.first;
        const auto& other = key.second;
        auto it = m_entries.find(name);
        if (it != m_entries.end() && !Expire(it, nNowMs))
            it = m_entries.end();
        if (it == m_entries.end())
        {
            if (m_entries.size() >= m_settings.nMaxEntries)
                MakeRoom(nNowMs);
            it = m_entries.emplace(name, CEntry()).first;
        }
        CEntry& entry = it->second;
        entry.failures.push_back({nNowMs, other});
        // More than the threshold is kept, so that failures a success clears (a user's own) cannot
        // push out the guesses between them.
        while (entry.failures.size() > kKeptPerThreshold * static_cast<size_t>(std::max(1, m_settings.nFailures)))
            entry.failures.pop_front();
        // Once slowed, an entry stays so until a window passes without a failure.
        if (entry.bSlowed)
            continue;
        Reassess(entry, nNowMs);
        if (entry.bSlowed && started.empty())
            started = name;
    }
    return started;
}

void CLoginThrottle::OnSuccess(const CLoginAttempt& attempt, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& key : KeysOf(attempt))
    {
        const auto& name = key.first;
        const auto& other = key.second;
        auto it = m_entries.find(name);
        if (it == m_entries.end())
            continue;
        CEntry& entry = it->second;
        // An address forgets the failures for this user; a user those from this address.
        std::erase_if(entry.failures, [&](const CFailure& failure) { return failure.strOther == other; });
        Reassess(entry, nNowMs);
        Expire(it, nNowMs);
    }
}

size_t CLoginThrottle::GetHeldCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tickets.size();
}

size_t CLoginThrottle::GetEntryCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

// The table is full: entries quiet for a window go first, then the one whose last failure is the
// oldest, one with no attempt held before one with.
void CLoginThrottle::MakeRoom(int64_t nNowMs)
{
    for (auto it = m_entries.begin(); it != m_entries.end();)
    {
        auto next = std::next(it);
        Expire(it, nNowMs);
        it = next;
    }
    if (m_entries.size() < m_settings.nMaxEntries || m_entries.empty())
        return;
    auto lastFailure = [](const CEntry& entry) { return entry.failures.empty() ? 0 : entry.failures.back().nMs; };
    auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                   [&](const auto& a, const auto& b)
                                   {
                                       if (a.second.bookings.empty() != b.second.bookings.empty())
                                           return a.second.bookings.empty();
                                       return lastFailure(a.second) < lastFailure(b.second);
                                   });
    m_entries.erase(oldest);
}
