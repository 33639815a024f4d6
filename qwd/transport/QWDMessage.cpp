/*
 * Gives the console programs their message class. Both constructors pass ConsoleEnd to the base
 * class and assignment delegates to it, while one class record ties the class name to CreateObject
 * and is returned by both class getters.
 */
#include "QWDMessage.h"

namespace
{
CSerialClass g_classCQWDMessage = {"CQWDMessage", sizeof(CQWDMessage), 1, &CQWDMessage::CreateObject};
} // namespace

CQWDMessage::CQWDMessage() : CProtocolMessage(ConsoleEnd) {}

CQWDMessage::CQWDMessage(long lId) : CProtocolMessage(ConsoleEnd, lId) {}

const CQWDMessage& CQWDMessage::operator=(const CQWDMessage& other)
{
    CProtocolMessage::operator=(other);
    return *this;
}

CQWDMessage::~CQWDMessage() = default;

CObject* CQWDMessage::CreateObject()
{
    return new CQWDMessage();
}

CSerialClass* CQWDMessage::GetThisClass()
{
    return &g_classCQWDMessage;
}

CSerialClass* CQWDMessage::GetRuntimeClass() const
{
    return &g_classCQWDMessage;
}
