// The ten tray events as the service holds them: one state per event in this process, with the
// operations of an event (set, reset, read). Every change is handed to the observer under the
// board's lock, so what it publishes follows the changes in their order; a set or reset that
// changes nothing is not handed on.
//
//     CTrayEventBoard board([](const TrayChannel::States& states, int event, bool set) { ... });
//     board.Event(TRAY_SERVER_CONNECTED)->SetEvent();
#pragma once

#include "TrayChannel.h"

#include <functional>
#include <mutex>

class CTrayEventBoard;

class CTrayEvent
{
public:
    bool SetEvent();
    bool ResetEvent();
    bool IsSet() const;

private:
    friend class CTrayEventBoard;
    CTrayEventBoard* m_pBoard = nullptr;
    int m_nEvent = 0;
};

class CTrayEventBoard
{
public:
    // states: all ten after the change; event and set: the change.
    using Observer = std::function<void(const TrayChannel::States& states, int event, bool set)>;
    explicit CTrayEventBoard(Observer observer);
    CTrayEventBoard(const CTrayEventBoard&) = delete;
    CTrayEventBoard& operator=(const CTrayEventBoard&) = delete;

    // Null for a value out of range.
    CTrayEvent* Event(int event);
    bool IsSet(int event) const;
    void Change(int event, bool set);
    TrayChannel::States GetStates() const;

private:
    Observer m_observer;
    mutable std::mutex m_mutex;
    TrayChannel::States m_states{};
    CTrayEvent m_events[TRAY_EVENT_COUNT];
};
