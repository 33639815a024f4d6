// The ranges of resource ids (ResourceURL) that the PBX link classifies. Inclusive ranges; anything
// outside, negative numbers included, is no resource of that kind.
#pragma once

namespace BoxNumberingPlan
{
inline bool InBlocks(int n, int firstBase, int step, int blocks, int low, int high)
{
    for (int b = 0; b < blocks; ++b)
    {
        int base = firstBase + b * step;
        if (n >= base + low && n <= base + high)
            return true;
    }
    return false;
}

inline bool IsValidLocalExtension(int n)
{
    return InBlocks(n, 11000, 1000, 4, 1, 128);
}
inline bool IsValidRemoteExtension(int n)
{
    return InBlocks(n, 21000, 1000, 4, 1, 64);
}
inline bool IsValidExtension(int n)
{
    return IsValidLocalExtension(n) || IsValidRemoteExtension(n);
}
inline bool IsValidRingGroup(int n)
{
    return n >= 30000 && n <= 30009;
}
inline bool IsValidGeneralMailbox(int n)
{
    return InBlocks(n, 41000, 1000, 4, 0, 9);
}
inline bool IsValidHuntGroup(int n)
{
    return n == 9 || (n >= 81 && n <= 88);
}
inline bool IsValidParkSlot(int n)
{
    return n >= 500 && n <= 509;
}
inline bool IsValidAnalogLine(int n)
{
    return InBlocks(n, 10, 10, 4, 1, 8);
}
inline bool IsValidVoIPLine(int n)
{
    return InBlocks(n, 50, 10, 4, 1, 8);
}
inline bool IsValidPRILine(int n)
{
    return InBlocks(n, 900, 100, 4, 1, 32);
}
inline bool IsValidLine(int n)
{
    return IsValidAnalogLine(n) || IsValidVoIPLine(n) || IsValidPRILine(n);
}
} // namespace BoxNumberingPlan
