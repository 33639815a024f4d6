/*
 * Paces chat with one table for texts, one for their bytes and one for each kind of notice, all
 * keyed by user and guarded by m_mutex. The HasRoom calls only ask, while the Take calls spend. A
 * text needs room in both the text and the byte table.
 */
#include "ChatPace.h"

#include <algorithm>

void CChatPace::SetSettings(const CChatPaceSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // What the tables hold stays unless their pace changes.
    const CChatPaceSettings& old = m_settings;
    // The constructor's first call passes the same defaults that m_settings already holds. Without
    // m_bSet nothing would look changed and no table would receive its rate.
    if (!m_bSet || settings.nTextsPerSecond != old.nTextsPerSecond || settings.nTextBurst != old.nTextBurst)
        m_texts.SetRate(settings.nTextsPerSecond, settings.nTextBurst);
    if (!m_bSet || settings.nBytesPerSecond != old.nBytesPerSecond || settings.nByteBurst != old.nByteBurst)
        m_bytes.SetRate(settings.nBytesPerSecond, settings.nByteBurst);
    if (!m_bSet || settings.nTypingPerSecond != old.nTypingPerSecond ||
        settings.nTypingBurst != old.nTypingBurst)
        Notices(ENotice::Typing).SetRate(settings.nTypingPerSecond, settings.nTypingBurst);
    if (!m_bSet || settings.nPresencePerSecond != old.nPresencePerSecond ||
        settings.nPresenceBurst != old.nPresenceBurst)
        Notices(ENotice::Presence).SetRate(settings.nPresencePerSecond, settings.nPresenceBurst);
    m_settings = settings;
    m_bSet = true;
}

// Reads m_settings, so callers hold m_mutex. With the default burst of 163840, a text of 200000
// bytes costs 163840 and an empty one costs 1. The inner max keeps the clamp's bounds in order
// when the burst is 0.
unsigned CChatPace::ByteCost(size_t nBytes) const
{
    // A text longer than the burst passes after a quiet spell.
    return static_cast<unsigned>(std::clamp<size_t>(nBytes, 1, std::max(1u, m_settings.nByteBurst)));
}

bool CChatPace::HasRoomForText(uint64_t nUser, size_t nBytes, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts.HasRoom(nUser, nNowMs) && m_bytes.HasRoom(nUser, nNowMs, ByteCost(nBytes));
}

bool CChatPace::HasRoomForNotice(ENotice eNotice, uint64_t nUser, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Notices(eNotice).HasRoom(nUser, nNowMs);
}

bool CChatPace::TakeText(uint64_t nUser, size_t nBytes, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Texts are only asked here and spent last, so a refusal by either table spends nothing.
    if (!m_texts.HasRoom(nUser, nNowMs) || !m_bytes.Take(nUser, nNowMs, ByteCost(nBytes)))
        return false;
    return m_texts.Take(nUser, nNowMs);
}

int64_t CChatPace::TextWaitMs(uint64_t nUser, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts.WaitMs(nUser, nNowMs);
}

bool CChatPace::TakeNotice(ENotice eNotice, uint64_t nUser, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Notices(eNotice).Take(nUser, nNowMs);
}
