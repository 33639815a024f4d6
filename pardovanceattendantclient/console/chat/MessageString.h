// Heap strings carried by posted window messages between a dialog's thread and the main window.
// Every string registers itself in one process-wide registry, so that a receiver can test a
// pointer before it touches it, and strings whose messages were never handled are freed at exit.
// The registry is reached from several threads and guards itself with a lock.
#pragma once

#include "CString.h"
#include "MessageRouting.h"

#include <mutex>
#include <vector>

class CMessageString : public CString
{
public:
    CMessageString();
    explicit CMessageString(const CString& text);
    virtual ~CMessageString();

    CMessageString(const CMessageString&) = delete;
    CMessageString& operator=(const CMessageString&) = delete;
    CMessageString& operator=(const CString& text)
    {
        CString::operator=(text);
        return *this;
    }
};

class CMessageStringManager
{
public:
    // True while the string is registered (allocated and not yet deleted).
    static bool IsValid(const void* pointer);
    // Registers the string unless it is already; returns its position in registration order.
    static int Add(CMessageString* pointer);
    // Unregisters the string; nothing while DeleteAll runs or when it is not registered.
    static void Remove(CMessageString* pointer);
    // Deletes every registered string, then empties the registry.
    static void DeleteAll();
    // For a receiver: when the pointer is a registered string, copies its text, deletes it and
    // returns true; otherwise touches nothing and returns false. Check and hand-over are one step
    // under the registry's lock.
    static bool Take(const void* pointer, CString& text);
    // Number of registered strings.
    static size_t Count();

    virtual ~CMessageStringManager();

private:
    CMessageStringManager() = default;
    static CMessageStringManager& Instance();
    int indexOf(const void* pointer) const;
    void deleteAll();

    std::recursive_mutex m_lock;
    std::vector<CMessageString*> m_registry;
    bool m_bDeletingAll = false;
};

// True when the window belongs to this process: a live target of this process's message routing.
bool IsOwnProcessWindow(HWND hWnd);
// Posts the message with the string as wParam, only to a window of this process; returns what
// posting returns, or 0 (nothing posted) for another window. A string that was not posted stays
// registered and is freed at exit.
BOOL PostMessageIfOwnProcess(HWND hWnd, CMessageString* pString, UINT message, LPARAM lParam);
