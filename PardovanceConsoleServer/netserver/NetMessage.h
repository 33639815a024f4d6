// The Communications Manager's console-protocol messages: the protocol's one message class
// (ConsoleProtocol/ProtocolMessage.h) as the server's end writes it, without a trailer (a console's
// message ends with 07 07 07, which the connection checks after decoding it, CNetServerSocket).
//
// For the consoles, a message is encoded once into shared bytes (EncodeNetMessage) that every
// connection's queue holds by reference.
#pragma once

#include "ProtocolMessage.h"

#include <memory>
#include <vector>

using CNetDataBuffer = CProtocolDataBuffer;
using CNetMessageData = CProtocolMessageData;

class CNetMessage : public CProtocolMessage
{
public:
    CNetMessage();
    explicit CNetMessage(long lId);
    CNetMessage(const CNetMessage& other) = default;
    CNetMessage& operator=(const CNetMessage& other) = default;
    CNetMessage(CNetMessage&& other) noexcept = default;
    CNetMessage& operator=(CNetMessage&& other) noexcept = default;
    ~CNetMessage() override;

    static CObject* CreateObject();
    static CSerialClass* GetThisClass();
    CSerialClass* GetRuntimeClass() const override;
};

// The wire bytes of one message to consoles, shared by every queue that sends them.
using CNetMessageBytes = std::shared_ptr<const std::vector<BYTE>>;
CNetMessageBytes EncodeNetMessage(const CNetMessage& message);
