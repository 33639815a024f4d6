// Console-protocol messages as the console programs build, send, receive and read them: the
// protocol's one message class (ConsoleProtocol/ProtocolMessage.h) as the console's end writes it,
// with the trailer 07 07 07 after every message it sends.
#pragma once

#include "ProtocolMessage.h"
#include "QWDExport.h"
#include "QWDMessageIDs.h"

using CQWDDataBuffer = CProtocolDataBuffer;
using CQWDMessageData = CProtocolMessageData;

class QWD_API CQWDMessage : public CProtocolMessage
{
public:
    CQWDMessage();
    explicit CQWDMessage(long lId);
    CQWDMessage(const CQWDMessage& other) = default;
    const CQWDMessage& operator=(const CQWDMessage& other);
    ~CQWDMessage() override;

    static CObject* CreateObject();
    static CSerialClass* GetThisClass();
    CSerialClass* GetRuntimeClass() const override;
};
