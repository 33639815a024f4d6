/*
 * Supplies the root class record, which both accessors return, and a Serialize that does nothing.
 */
#include "CObject.h"

namespace
{
CSerialClass g_classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr};
}

CSerialClass* CObject::GetRuntimeClass() const
{
    return &g_classCObject;
}

void CObject::Serialize(CArchive&) {}

CSerialClass* CObject::GetThisClass()
{
    return &g_classCObject;
}
