// The senders of the Command message: every call action reaches the PBX as one Command message whose
// first element is the sub-code (ConsoleProtocol::ECommandCode); the console never waits for its
// answer. Each sender builds its sub-code and elements, logs the action and hands the message to the
// link. Checks that can refuse an action show an OK box with the console caption and send nothing.
//
// Used on the window's thread only.
#pragma once

#include "ConsoleProtocol.h"
#include "MainWindowView.h"
#include "QWDMessage.h"

#include <functional>

class CCallCommands
{
public:
    struct SLink
    {
        // Sends a message to the Communications Manager (false when it could not be sent).
        std::function<bool(CQWDMessage&)> send;
        // The operator's own extension (its URL id), and its status as the last status message gave it.
        std::function<int()> ownExtension;
        std::function<int()> ownStatus;
        // The caption of the console's message boxes.
        std::function<CString()> caption;
    };

    CCallCommands(IMainWindowView* view, SLink link);

    // The wait after a command that asks for one (a flash that holds a call is given a second); it
    // blocks the window's thread. Tests record it instead.
    using Pause = std::function<void(UINT ms)>;
    void SetPause(Pause pause) { m_pause = std::move(pause); }

    // Sends the message of a record of the protocol catalogue.
    template <class Record> bool SendRecord(const Record& record)
    {
        CQWDMessage message(Record::kId);
        ConsoleProtocol::Write(message, record);
        return m_link.send(message);
    }

    void SendDial(const CString& dialString, UINT delayMs, bool external);
    void SendFlash(int digit, UINT delayMs);
    void SendPickupMessage(int party);
    void SendHangup();
    // Redirect of the source's ringing call to the target (sent as its decimal text).
    void SendRedirect(int source, int target);
    void SendRedirect(int source, const CString& target);
    void BlindTransfer(const CString& target);
    void BlindTransfer(int target);
    // Each returns true when it sent its command, false when it showed a refusal.
    bool BlindTransferHeld(int target, int source);
    // A parked call in its slot (0: the slot is not known) to the target.
    bool BlindTransferParked(int slot, const CString& target);
    bool BlindTransferParked(int slot, int target);
    bool BlindTransferRinging(int source, int target);
    bool BlindTransferRinging(int source, const CString& target);

    // A refusal of a call command: an OK box with the console caption.
    void ShowCommandRefusal(const CString& text);
    static CString DecimalText(int value);

private:
    int MyExtension() const { return m_link.ownExtension(); }
    void PauseFor(UINT ms);

    IMainWindowView* m_pView;
    SLink m_link;
    Pause m_pause;
};
