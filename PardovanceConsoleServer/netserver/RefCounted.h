// Intrusive, thread-safe reference counts for objects that several threads share (a console
// connection and its threads), and an event that carries such a count.
//
// An object starts with one reference. AddRef and Release are atomic; the Release that takes the
// count from 1 to 0 ends the object through OnFinalRelease, which deletes it unless a class decides
// otherwise (a connection hands itself to the reaper when its own thread drops the last reference).
#pragma once

#include "Sync.h"

#include <atomic>
#include <cstdint>

class CRefCounted
{
public:
    CRefCounted() = default;
    virtual ~CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;

    // The new count.
    long AddRef();
    // The new count; the object must not be touched after a Release that returned 0.
    long Release();
    long GetRefCount() const { return m_nRefCount.load(); }

protected:
    virtual void OnFinalRelease();

private:
    std::atomic<int32_t> m_nRefCount{1};
};

// An unnamed auto-reset event, not set at first, with a reference count: two owners share it and
// the last Release destroys it.
class SmartEvent : public CEvent, public CRefCounted
{
public:
    SmartEvent() : CEvent(false, false) {}
};

// Holds one reference for a scope: takes over a reference (Adopt) or adds one (Share).
template <class T> class CRefPtr
{
public:
    CRefPtr() = default;
    static CRefPtr Adopt(T* p)
    {
        CRefPtr ptr;
        ptr.m_p = p;
        return ptr;
    }
    static CRefPtr Share(T* p)
    {
        if (p)
            p->AddRef();
        return Adopt(p);
    }
    CRefPtr(const CRefPtr& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CRefPtr(CRefPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    CRefPtr& operator=(CRefPtr other) noexcept
    {
        T* p = m_p;
        m_p = other.m_p;
        other.m_p = p;
        return *this;
    }
    ~CRefPtr()
    {
        if (m_p)
            m_p->Release();
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
