// A snapshot over one of the site state's status tables (extensions or lines): the statuses
// last published to consoles, the statuses read just before a calculation, and the entries that
// differ. Also the conversions between line numbers and positions in the line-status table,
// where box b (1-4) and jack j sit at position (b - 1) * 66 + j - 1: analog lines at jacks 1-8,
// VoIP lines at 9-16 and PRI channels at 33-64.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

// One entry of the extension-status table: the extension's ResourceURL and its EExtensionStatus.
struct ExtensionStatusEntry
{
    int16_t m_nURL = 0;
    int32_t m_status = 0;
};

// One entry of the line-status table: the position 0-263, the inbound flag and the ELineStatus.
struct LineStatusEntry
{
    int16_t m_nPosition = 0;
    bool m_bInbound = false;
    int32_t m_status = 0;
};

using StatusMap = std::map<int32_t, int32_t>;

class CSwitchStatus
{
public:
    static constexpr int kExtensionEntries = 512;
    static constexpr int kLineEntries = 264;

    CSwitchStatus();
    virtual ~CSwitchStatus();

    // m_previousStatus[key] = status for every entry; then the initial data counts as loaded.
    bool LoadInitialData(std::span<const ExtensionStatusEntry, kExtensionEntries> entries);
    bool LoadInitialData(std::span<const LineStatusEntry, kLineEntries> entries);

    // Empties m_changedStatus, then fills it with the differences and brings m_previousStatus up
    // to date (CompareInto).
    void CalculateStatusChange();

    // The comparison itself: for every key of m_previousStatus, in key order, that also has a
    // value in m_currentStatus, a differing value goes into changed and previous.
    void CompareInto(StatusMap& changed, StatusMap& previous) const;

    // m_currentStatus[key] = status. hint starts at m_currentStatus.begin() and is carried from
    // one call to the next: keys given in ascending order (as the status tables hold them) cost
    // no search; any order gives the same result.
    void SetCurrent(int32_t key, int32_t status, StatusMap::iterator& hint);

    // The incremental form of SetCurrent and CalculateStatusChange, for one status that changed
    // among many: after a calculation every key in both maps has the same value in each, so only
    // the keys whose current value was changed since (NoteCurrent, NoteNewKey) can differ, and
    // CalculateNotedStatusChange compares those alone, with the same result as the full walk.
    // m_currentStatus[key] = status, the key noted when that changed its value.
    void NoteCurrent(int32_t key, int32_t status);
    // Notes a key just added to m_currentStatus by other means.
    void NoteNewKey(int32_t key) { m_noted.push_back(key); }
    void CalculateNotedStatusChange();

    StatusMap m_previousStatus;
    StatusMap m_currentStatus;
    StatusMap m_changedStatus;
    bool m_bInitialDataLoaded = false;

private:
    // The keys whose current value changed since the last calculation (each at most once per
    // change, so never more than the changes between two calculations).
    std::vector<int32_t> m_noted;
};

// True for 10-18, 20-28, ..., 80-88, 900-932, 1000-1032, 1100-1132 and 1200-1232.
bool LooksLikeLineNumber(int n);
// The line's position in the line-status table plus 1; 0 for a number that is no line.
int LineNumberToIndex(int n);
// Box 1-4 and jack of a line; false (box and jack -1) for a number that is no line.
bool LineNumberToBoxAndJack(int n, int& box, int& jack);
