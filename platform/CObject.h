// The root of the serialisable classes: a record of the class (name, object size, schema,
// creation function) and a virtual Serialize over an archive. (The window layer's UI threads have
// a run-time class record of their own, CRuntimeClass in platform/ui.)
#pragma once

#include "WinTypes.h"

class CArchive;
class CObject;

struct CSerialClass
{
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();

    // A new object of the class, or null when the class cannot be created dynamically.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject
{
public:
    virtual CSerialClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);

    static CSerialClass* GetThisClass();
};
