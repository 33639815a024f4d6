// One queued request to the PBX: a command text with its frame id, and what to do with the reply.
#pragma once

#include "CString.h"
#include "Sync.h"
#include "WinTypes.h"

#include <cstdint>
#include <memory>

// A callback that receives a reply: one pointer-sized argument (a CPVMessageResponse* that the
// callback owns and deletes), no result.
typedef void (*PV_RESPONSE_CALLBACK)(uintptr_t);

class CPVMessageRequest
{
public:
    CPVMessageRequest() = default;
    CPVMessageRequest(int messageId, const CString& text)
        : m_messageId(messageId), m_messageLength(text.GetLength()), m_messageData(text)
    {
    }

    int m_messageId = 0;     // 1 for "AT|" commands, 4 for "AC|" commands
    int m_messageLength = 0; // length of m_messageData
    CString m_messageData;
    bool m_bNotifyResponse = false; // hand the reply to m_pfnResponseCallback
    bool m_bCallDirectly = false;   // call the callback on the link's loop thread instead of queueing an APC
    PV_RESPONSE_CALLBACK m_pfnResponseCallback = nullptr;
    std::shared_ptr<CApcQueue> m_hRequesterThread; // thread that receives the APC
    int m_nContextId = -1;                         // copied into the response
    bool m_bCloseAfterSend = false;                // close the link once the request has been written
    uintptr_t m_pContextData = 0;                  // copied into the response
    bool m_bKeepAlive = false; // the link's keep-alive: it and its reply write no information lines
    // The link's probe of the PBX's reports (CBoxConnector::SendProbe): its answer only proves that
    // every report written before it arrived; it writes no line, not even a detail one.
    bool m_bProbe = false;
    // Who asked: 0 for the link itself, otherwise the console (its user id) whose request this is.
    uint64_t m_nSource = 0;
};
