// CChatPace: how much chat and presence each user may send, far above what a person types, pastes
// and changes.
//  - Texts: a few a second, and a burst of them at once after a quiet spell.
//  - Their bytes (as relayed): a few hundred kilobytes a second, and a burst of a couple of the
//    longest texts at once. A text longer than the burst costs the whole burst.
//  - Notices, each kind with an allowance of its own: typing notices (the start and the end of
//    typing), and presence changes (available for chat or not), which every console hears of.
// The allowances belong to the user (the extension), not to one login: every login of the user,
// from any address, draws on the same ones. A text or notice over its user's pace is refused at
// once, never delayed or queued.
//
// The tables are bounded (CPaceTable): entries that have filled up again go first, and those are
// the same as none, so forgetting a user never gives it a fresh allowance. Thread-safe; times are
// milliseconds of one steady clock, given by the caller.
#pragma once

#include "PaceTable.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

struct CChatPaceSettings
{
    // Texts of one user a second and at once (0 a second: not paced).
    unsigned nTextsPerSecond = 5;
    unsigned nTextBurst = 10;
    // Bytes of those texts a second and at once (0 a second: not paced).
    unsigned nBytesPerSecond = 256 * 1024;
    unsigned nByteBurst = 160 * 1024;
    // Typing notices (the start and the end of typing) a second and at once (0: not paced).
    unsigned nTypingPerSecond = 10;
    unsigned nTypingBurst = 20;
    // Presence changes a second and at once (0: not paced). A person changes presence rarely; a
    // console announces it after each login and at its exit.
    unsigned nPresencePerSecond = 2;
    unsigned nPresenceBurst = 6;
};

class CChatPace
{
public:
    // The kinds of notice, each paced on its own.
    enum class ENotice
    {
        Typing,
        Presence,
    };

    CChatPace() { SetSettings(CChatPaceSettings()); }
    void SetSettings(const CChatPaceSettings& settings);

    // Whether the user has a text of nBytes (or a notice) left, without spending it: what is
    // refused here is refused before it is even read.
    bool HasRoomForText(uint64_t nUser, size_t nBytes, int64_t nNowMs);
    bool HasRoomForNotice(ENotice eNotice, uint64_t nUser, int64_t nNowMs);
    // Spends a text of nBytes: false (nothing spent) when the user is over its texts or its bytes.
    bool TakeText(uint64_t nUser, size_t nBytes, int64_t nNowMs);
    // Spends a notice of the kind: false when the user is over its allowance of that kind.
    bool TakeNotice(ENotice eNotice, uint64_t nUser, int64_t nNowMs);
    // How long until the user has a text left (0: it has one now; its bytes are not counted).
    int64_t TextWaitMs(uint64_t nUser, int64_t nNowMs);

private:
    // What a text of nBytes costs of the bytes: a text longer than the burst costs the whole burst.
    unsigned ByteCost(size_t nBytes) const;
    CPaceTable<uint64_t>& Notices(ENotice eNotice) { return m_notices[static_cast<size_t>(eNotice)]; }

    std::mutex m_mutex;
    CChatPaceSettings m_settings;
    bool m_bSet = false;
    CPaceTable<uint64_t> m_texts;
    CPaceTable<uint64_t> m_bytes;
    // One table per kind of notice (ENotice).
    CPaceTable<uint64_t> m_notices[2];
};
