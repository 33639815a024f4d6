/*
 * Gives the server's message class its entry for creation by class name and encodes messages into
 * shared bytes.
 */
#include "NetMessage.h"

namespace
{
CSerialClass g_classCNetMessage = {"CNetMessage", sizeof(CNetMessage), 1, &CNetMessage::CreateObject};
} // namespace

CNetMessage::CNetMessage() : CProtocolMessage(ServerEnd) {}

CNetMessage::CNetMessage(long lId) : CProtocolMessage(ServerEnd, lId) {}

CNetMessage::~CNetMessage() = default;

CObject* CNetMessage::CreateObject()
{
    return new CNetMessage();
}

CSerialClass* CNetMessage::GetThisClass()
{
    return &g_classCNetMessage;
}

CSerialClass* CNetMessage::GetRuntimeClass() const
{
    return &g_classCNetMessage;
}

CNetMessageBytes EncodeNetMessage(const CNetMessage& message)
{
    // Encode needs a non-const message, hence the cast; it works on the caller's message, not on a
    // copy.
    return std::make_shared<const std::vector<BYTE>>(const_cast<CNetMessage&>(message).Encode());
}
