// Events shared by processes under one name. Each name is a small file in a folder (by default the
// tray folder RuntimeRoot::TrayDir()) that every process maps: it holds the signalled state and a
// wake-up word that waiters sleep on with a futex. The first process to open a name creates the
// file; later ones open the same object, and the reset mode and initial state they ask for then
// have no effect.
//
// Every process that may open the file may also truncate it, and a process whose mapping then
// lies past the file's end dies of SIGBUS at its next access: an event is for processes that
// trust each other (one account's). Where another account signals a process, that process takes
// requests over a socket with the peer's credentials checked instead (the tray events:
// TrayEvents/TrayChannel.h).
//
// The object holds no lock: setting, resetting, reading and taking the signal are single atomic
// steps, so no process that may open the file can hold up another one, and a process that dies at
// any point leaves the object usable. Who may use an event is decided by the file's mode (0660)
// and the group of its folder, which new files take on.
//
//     CNamedEvent connected(false, true, "Global\\1299A8ED-..._SERVER_CONNECTED");
//     connected.SetEvent();
//     if (WaitForSingleObject(connected, 0) == WAIT_OBJECT_0) ...
#pragma once

#include "Sync.h"

#include <cstdint>
#include <string>
#include <vector>

struct NamedEventShared;

class CNamedEvent : public CSyncObject
{
public:
    // Creates the event, or opens it when it exists. The folder defaults to the tray folder.
    CNamedEvent(bool initiallySet, bool manualReset, const std::string& name, const std::string& folder = "");
    ~CNamedEvent() override;
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;

    // False when the object could not be created or opened (for example no access); every
    // operation then fails and changes nothing.
    bool IsValid() const { return m_pShared != nullptr; }
    // True when the object existed before this process opened it.
    bool AlreadyExisted() const { return m_bExisted; }
    // errno of the failed creation, 0 when valid.
    int GetError() const { return m_nError; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetPath() const { return m_path; }
    bool IsManualReset() const;

    bool SetEvent();
    bool ResetEvent();
    // The state, read without waiting and without resetting an auto-reset event.
    bool IsSet() const;

    // For watchers that react to every SetEvent without taking the signal (CNamedEventWatch):
    // the number of SetEvent calls so far (it wraps) together with the state; false for an
    // invalid event.
    bool ReadGeneration(uint32_t& generation, bool& set) const;
    // Sleeps until the number differs from the one read (a SetEvent or an Interrupt came).
    void WaitForGenerationChange(uint32_t generation) const;
    // The same for several events in one sleep: returns when the number of any of them differs
    // from the one read for it (generations[i] belongs to events[i]). False when the kernel
    // cannot sleep on several words at once, or for more events than it takes; see
    // CanWaitForSeveral.
    static bool WaitForAnyGenerationChange(const std::vector<const CNamedEvent*>& events,
                                           const std::vector<uint32_t>& generations);
    // True when WaitForAnyGenerationChange can be used on this kernel.
    static bool CanWaitForSeveral();
    // The most events WaitForAnyGenerationChange takes at once.
    static constexpr size_t kMaxWaitForSeveral = 128;
    // Wakes whatever sleeps in WaitForGenerationChange; waiters in Wait go back to sleep.
    void Interrupt();

    // Waits until the event is set (an auto-reset event is reset by the waiter it releases).
    // WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for an invalid event.
    DWORD Wait(DWORD timeout);
    bool Lock(DWORD timeout = INFINITE) override { return Wait(timeout) == WAIT_OBJECT_0; }
    bool Unlock() override { return true; }

    // The file that holds the event of that name: a leading "Global\\" or "Local\\" is dropped
    // (there is one namespace per runtime root), and every byte other than letters, digits,
    // "-", "_" and "." (and a leading ".") is written as "%XX", so different names never share a
    // file. The suffix is ".event".
    static std::string FileNameForName(const std::string& name);
    // The same mapping with another suffix, for other named objects (lock files).
    static std::string FileSafeName(const std::string& name);

private:
    std::string m_name;
    std::string m_path;
    NamedEventShared* m_pShared = nullptr;
    bool m_bExisted = false;
    int m_nError = 0;
};

DWORD WaitForSingleObject(CNamedEvent& event, DWORD timeout);
