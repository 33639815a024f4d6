// The rows of one list of the main window, without a window: each row has a text, an image, state
// bits (the overlay of an online extension) and the id of the party it shows; the party's record is
// the site model's, looked up by that id. The window's list views show these rows and follow them
// through the observer.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <vector>

// Told of every change of a row list, on the thread that makes it. A value set again unchanged is
// no change: the row is not reported.
class IRowListObserver
{
public:
    virtual ~IRowListObserver() = default;
    virtual void OnRowsReset() = 0;
    virtual void OnRowInserted(int row) = 0;
    virtual void OnRowChanged(int row) = 0;
    virtual void OnRowRemoved(int row) = 0;
};

// The overlay bits of a row's state (an online console user's extension shows overlay 1).
constexpr UINT ROW_STATE_OVERLAY_MASK = 0xF00;
constexpr UINT ROW_STATE_OVERLAY_ONLINE = 0x100;

class CRowList
{
public:
    struct Row
    {
        CString text;
        int image = 0;
        UINT state = 0;
        // The party the row shows (its URL id or line number); 0 while it shows none.
        int party = 0;
    };

    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    bool HasRows() const { return !m_rows.empty(); }
    bool IsValidRow(int row) const { return row >= 0 && row < GetItemCount(); }

    // Inserts a row before the index (an index past the end appends); returns the row's index.
    int InsertItem(int index, const CString& text, int image)
    {
        if (index < 0 || index > GetItemCount())
            index = GetItemCount();
        Row row;
        row.text = text;
        row.image = image;
        m_rows.insert(m_rows.begin() + index, std::move(row));
        if (m_pObserver)
            m_pObserver->OnRowInserted(index);
        return index;
    }
    void DeleteAllItems()
    {
        m_rows.clear();
        if (m_pObserver)
            m_pObserver->OnRowsReset();
    }

    const Row* GetRow(int row) const { return IsValidRow(row) ? &m_rows[row] : nullptr; }

    int GetImage(int row) const { return IsValidRow(row) ? m_rows[row].image : 0; }
    bool SetImage(int row, int image)
    {
        if (!IsValidRow(row))
            return false;
        if (m_rows[row].image == image)
            return true;
        m_rows[row].image = image;
        Changed(row);
        return true;
    }
    CString GetText(int row) const { return IsValidRow(row) ? m_rows[row].text : CString(); }
    bool SetText(int row, const CString& text)
    {
        if (!IsValidRow(row))
            return false;
        if (m_rows[row].text == text)
            return true;
        m_rows[row].text = text;
        Changed(row);
        return true;
    }
    UINT GetState(int row) const { return IsValidRow(row) ? m_rows[row].state : 0; }
    bool SetState(int row, UINT state, UINT mask)
    {
        if (!IsValidRow(row))
            return false;
        const UINT changed = (m_rows[row].state & ~mask) | (state & mask);
        if (changed == m_rows[row].state)
            return true;
        m_rows[row].state = changed;
        Changed(row);
        return true;
    }

    // The party the row shows; 0 when it shows none.
    int GetParty(int row) const { return IsValidRow(row) ? m_rows[row].party : 0; }
    bool SetParty(int row, int party)
    {
        if (!IsValidRow(row))
            return false;
        if (m_rows[row].party == party)
            return true;
        m_rows[row].party = party;
        Changed(row);
        return true;
    }
    // The party's record changed: the row shows it anew.
    void RecordChanged(int row)
    {
        if (IsValidRow(row))
            Changed(row);
    }

    void SetObserver(IRowListObserver* observer) { m_pObserver = observer; }

private:
    void Changed(int row)
    {
        if (m_pObserver)
            m_pObserver->OnRowChanged(row);
    }

    std::vector<Row> m_rows;
    IRowListObserver* m_pObserver = nullptr;
};
