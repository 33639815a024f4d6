/*
 * Cuts a failing list down greedily: the first shortened list that still fails replaces it and the
 * search goes on from there, so the result is either the input, not replayed here, or a list that
 * failed in a replay.
 */
#include "CallShrink.h"

#include <algorithm>

std::vector<CStep> ShrinkSteps(std::vector<CStep> failing, const std::function<bool(const std::vector<CStep>&)>& fails,
                               const CShrinkBudget& budget,
                               const std::function<void(const std::vector<CStep>&)>& progress)
{
    const auto end = std::chrono::steady_clock::now() + budget.maxTime;
    int replays = 0;
    // Asked only between replays, so one under way can overrun the time limit.
    auto spent = [&] { return replays >= budget.maxReplays || std::chrono::steady_clock::now() >= end; };
    size_t parts = 2;
    while (failing.size() >= 2 && !spent())
    {
        // The sequence without each part in turn, the first part first.
        const size_t size = failing.size();
        // Rounded up, so the last part may be smaller: 10 steps in 4 parts give 3, 3, 3 and 1.
        const size_t chunk = (size + parts - 1) / parts;
        bool shorter = false;
        for (size_t first = 0; first < size && !spent(); first += chunk)
        {
            std::vector<CStep> without(failing.begin(), failing.begin() + static_cast<std::ptrdiff_t>(first));
            without.insert(without.end(), failing.begin() + static_cast<std::ptrdiff_t>(std::min(size, first + chunk)),
                           failing.end());
            if (without.empty())
                continue;
            ++replays;
            if (fails(without))
            {
                failing = std::move(without);
                // Keeps the part size: 12 steps in 4 parts become 9 in 3.
                parts = std::max<size_t>(parts - 1, 2);
                shorter = true;
                if (progress)
                    progress(failing);
                break;
            }
        }
        if (shorter)
            continue;
        // The parts were single steps already, so no finer cut is left.
        if (parts >= size)
            break;
        parts = std::min(parts * 2, size);
    }
    return failing;
}
