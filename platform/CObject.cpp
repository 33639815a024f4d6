#include "CObject.h"

namespace
{
CRuntimeClass g_classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr};
}

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &g_classCObject;
}

void CObject::Serialize(CArchive&) {}

CRuntimeClass* CObject::GetThisClass()
{
    return &g_classCObject;
}
