/*
 * Keeps the process-wide list of live CMessageString objects, so that a pointer arriving in a
 * window message can be checked before it is used. Constructors add the object and the destructor
 * removes it. A sender posts the pointer, and the receiver calls Take, which copies the text and
 * deletes the object. Strings must therefore be created with new, since Take and deleteAll both
 * delete them.
 */
#include "MessageString.h"

#include "Logger.h"

#include <algorithm>

CMessageString::CMessageString()
{
    CMessageStringManager::Add(this);
}

CMessageString::CMessageString(const CString& text) : CString(text)
{
    CMessageStringManager::Add(this);
}

CMessageString::~CMessageString()
{
    CMessageStringManager::Remove(this);
}

CMessageStringManager& CMessageStringManager::Instance()
{
    // Built on first use and destroyed at exit, where its destructor frees what was never handled.
    static CMessageStringManager manager;
    return manager;
}

CMessageStringManager::~CMessageStringManager()
{
    deleteAll();
}

int CMessageStringManager::indexOf(const void* pointer) const
{
    // Compares addresses only and never reads through the pointer, so it can be asked about a
    // string that has already been deleted.
    auto it = std::find(m_registry.begin(), m_registry.end(), pointer);
    return it == m_registry.end() ? -1 : static_cast<int>(it - m_registry.begin());
}

bool CMessageStringManager::IsValid(const void* pointer)
{
    CMessageStringManager& self = Instance();
    std::lock_guard<std::recursive_mutex> lock(self.m_lock);
    return pointer && self.indexOf(pointer) >= 0;
}

int CMessageStringManager::Add(CMessageString* pointer)
{
    CMessageStringManager& self = Instance();
    std::lock_guard<std::recursive_mutex> lock(self.m_lock);
    int index = self.indexOf(pointer);
    if (index >= 0)
        return index;
    self.m_registry.push_back(pointer);
    return static_cast<int>(self.m_registry.size()) - 1;
}

void CMessageStringManager::Remove(CMessageString* pointer)
{
    CMessageStringManager& self = Instance();
    std::lock_guard<std::recursive_mutex> lock(self.m_lock);
    // While deleteAll walks the registry, erasing an entry here would invalidate its loop.
    if (self.m_bDeletingAll)
        return;
    int index = self.indexOf(pointer);
    if (index >= 0)
        self.m_registry.erase(self.m_registry.begin() + index);
}

void CMessageStringManager::DeleteAll()
{
    PV_TRACE("CMessageStringManager::DeleteAll");
    Instance().deleteAll();
}

// Untraced: it also runs from the manager's destructor at exit, after the main thread's
// thread-local trace stack is gone.
void CMessageStringManager::deleteAll()
{
    // The lock is held until the registry is empty. It has to be recursive, because each deleted
    // string calls Remove on this same thread.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_bDeletingAll = true;
    for (CMessageString* pointer : m_registry)
        delete pointer; // its destructor sees the flag and leaves the registry alone
    m_registry.clear();
    m_bDeletingAll = false;
}

bool CMessageStringManager::Take(const void* pointer, CString& text)
{
    CMessageStringManager& self = Instance();
    std::lock_guard<std::recursive_mutex> lock(self.m_lock);
    int index = pointer ? self.indexOf(pointer) : -1;
    if (index < 0)
        return false;
    CMessageString* string = self.m_registry[index];
    // The text is copied before the delete, which also erases the registry entry, so neither
    // string nor index may be used afterwards.
    text = *string;
    delete string; // unregisters itself under the same (recursive) lock
    return true;
}

size_t CMessageStringManager::Count()
{
    CMessageStringManager& self = Instance();
    std::lock_guard<std::recursive_mutex> lock(self.m_lock);
    return self.m_registry.size();
}

bool IsOwnProcessWindow(HWND hWnd)
{
    return hWnd && IsWindow(hWnd);
}

BOOL PostMessageIfOwnProcess(HWND hWnd, CMessageString* pString, UINT message, LPARAM lParam)
{
    PV_TRACE("PostMessageIfOwnProcess");
    if (!IsOwnProcessWindow(hWnd))
        return 0;
    return PostMessage(hWnd, message, reinterpret_cast<WPARAM>(pString), lParam);
}
