// The bounds the check aims its returns of the PBX link at and judges them by, each derived from
// the Communications Manager's own (CCallIdentity): the same-call bound, within which a return
// keeps an answered call, and the ringing call's bound, within which it keeps a ringing one.
#pragma once

#include "CallIdentity.h"

#include <cstdint>

namespace CallBounds
{
// A return's gap as the check sees it (from the newest request the PBX answered on the link before
// to its full report after) and as the Communications Manager measures it (from when it last heard
// the PBX) may differ by a little: up to kShortGapMs it is short, from kLongGapMs long, and between
// the two its kind is left open. Aimed returns pick their gap from that stretch.
inline constexpr int64_t kShortGapMs = CCallIdentity::kSameCallBoundMs - 200;
inline constexpr int64_t kLongGapMs = CCallIdentity::kSameCallBoundMs + 300;
// A short return longer than this may have made a line's ringing call another caller's: the
// Communications Manager keeps a ringing call across kSameRingingCallBoundMs at most, and the gap
// it measures may be a little longer than the one the check sees.
inline constexpr int64_t kRingingGapMs = CCallIdentity::kSameRingingCallBoundMs - 100;
// The quickest a line clears and rings with the next caller (the disconnect's open loop and the
// first ring burst): a turnover takes just longer than the ringing call's bound.
inline constexpr int kLineTurnoverMs = static_cast<int>(CCallIdentity::kSameRingingCallBoundMs) + 50;
} // namespace CallBounds
