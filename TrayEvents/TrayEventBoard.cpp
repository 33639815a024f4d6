/*
 * Each event holds only its board and its index, so setting, resetting and reading all go through
 * the board's one array of states under its mutex.
 */
#include "TrayEventBoard.h"

bool CTrayEvent::SetEvent()
{
    m_pBoard->Change(m_nEvent, true);
    return true;
}

bool CTrayEvent::ResetEvent()
{
    m_pBoard->Change(m_nEvent, false);
    return true;
}

bool CTrayEvent::IsSet() const
{
    return m_pBoard->IsSet(m_nEvent);
}

CTrayEventBoard::CTrayEventBoard(Observer observer) : m_observer(std::move(observer))
{
    for (int i = 0; i < TRAY_EVENT_COUNT; ++i)
    {
        // The pointer ties the events to this board's address; a copied board's events would still
        // change the original.
        m_events[i].m_pBoard = this;
        m_events[i].m_nEvent = i;
    }
}

CTrayEvent* CTrayEventBoard::Event(int event)
{
    if (event < 0 || event >= TRAY_EVENT_COUNT)
        return nullptr;
    return &m_events[event];
}

bool CTrayEventBoard::IsSet(int event) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return event >= 0 && event < TRAY_EVENT_COUNT && m_states[event];
}

void CTrayEventBoard::Change(int event, bool set)
{
    if (event < 0 || event >= TRAY_EVENT_COUNT)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_states[event] == set)
        return;
    m_states[event] = set;
    // The mutex is held here and is not recursive, so the observer must not call Change, IsSet or
    // GetStates on this board.
    if (m_observer)
        m_observer(m_states, event, set);
}

TrayChannel::States CTrayEventBoard::GetStates() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states;
}
