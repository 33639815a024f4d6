// Shrinking a failing sequence of steps: delta debugging over the steps. The sequence is cut into
// parts; a part whose removal still fails is left out, and the parts grow finer until no single
// step can go. Each try is a replay from a clean site, so the search stops at a bound of replays
// and of time and gives the shortest failing sequence found so far.
#pragma once

#include "CallSteps.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct CShrinkBudget
{
    int maxReplays = 200;
    std::chrono::seconds maxTime{600};
};

// fails: plays the steps from a clean site and tells whether they still fail as the original
// did. progress: told of each shorter sequence found.
std::vector<CStep> ShrinkSteps(std::vector<CStep> failing, const std::function<bool(const std::vector<CStep>&)>& fails,
                               const CShrinkBudget& budget,
                               const std::function<void(const std::vector<CStep>&)>& progress = {});
