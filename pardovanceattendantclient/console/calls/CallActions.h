// The call buttons and menu commands of the main window, with the states they show: hold and
// retrieve, voicemail, park and unpark, call and redirect from the extension list, answering a
// ringing line, a double click on the current-calls list and the drop at the end of a drag. Each
// checks the selection and the own calls, then uses the call commands. The buttons' states, the
// faces of Hold and Park and the calls menu are computed from the own calls and shown in the
// window's call actions.
//
// Used on the window's thread only. It reads the own calls through IOwnCalls.
#pragma once

#include "CallCommands.h"
#include "CallTexts.h"
#include "CallsView.h"
#include "OwnCalls.h"

#include <functional>

class CClientOptions;

class CCallActions
{
public:
    CCallActions(IOwnCalls& calls, CCallCommands& commands, const CCallTexts& texts,
                 const CClientOptions& options, std::function<int()> ownDialNumber);

    // The window's call actions, once they exist (null: none, the buttons and dialogs stay out).
    void SetCallsView(ICallsView* view) { m_pCallsView = view ? view : &m_noCallsView; }

    // Computes the call buttons, their faces and the calls menu from the own extension's status
    // (-1: read from the own record) and the selected call, and shows them in the call actions.
    void HandleButtonStates(int status);
    // The call buttons and menus follow the model as it is now.
    void RefreshCallActions() { HandleButtonStates(-1); }
    // The operator chose another call in the current-calls list (or none).
    void OnCallSelectionChanged() { HandleButtonStates(-1); }
    // The right button on the extension list in view, its item selected (-1: none): the menu it opens.
    void OnExtensionsContextMenu(int item);

    // The call buttons and menu commands. The selection of a list is the window's and is passed
    // in: the item of the extension list in view (or the one being dragged), the row of the lines
    // list, -1 for none. The current-calls list keeps its own selection.
    void OnButtonHold();
    void OnButtonVoicemail();
    // The Park button with its face: Park (true) parks the selected call, Unpark opens the dialog.
    void OnButtonPark(bool parkFace);
    void OnButtonPark() { OnButtonPark(m_bParkFace); }
    void UnparkSelectedCall();
    // The parked call in the slot is taken back.
    void SendUnparkMessage(int slot);
    void OnExtensionsmenuCall(int item);
    void OnExtensionsmenuRedirect(int item);
    void OnDblclkListColines(int row);
    // The Page button; ButtonPage(false) pages a parked call from the park notification.
    void OnButtonPage();
    void ButtonPage(bool bShowReturn);
    // A double click on the current-calls list: unpark, retrieve or hold the selected call.
    void OnDblclkListCurrentCalls();
    // The end of a drag in the window: what lies under the point (the item of the extension list
    // in view, -1 none; whether it is inside the current-calls list; the address-book entry's
    // number when one is hit) and the first dragged extension (-1 when a call was dragged).
    void DropItem(int hitIndex, bool bInsideCallsList, int dragItem, bool bEntryFound = false,
                  const CString& entryNumber = CString());

private:
    int MyExtension() const { return m_calls.GetMyExtension(); }
    // The tab type of the extension list in view.
    int ViewTab() const;
    // The park slot of the call selected in my calls; 0 when none is selected or it is not parked.
    int SelectedCallsSlot() const;
    // Shows a retrieved call on the own record at once, before the PBX reports it.
    void UpdateExtensionDataWithLastSelected(CExtensionData& own, int party);

    IOwnCalls& m_calls;
    CSiteModel& m_site;
    CMyCallsRows& m_listCurrentCalls;
    CConferenceInfo& m_conferenceInfo;
    CCallCommands& m_commands;
    const CCallTexts& m_texts;
    const CClientOptions& m_options;
    std::function<int()> m_ownDialNumber;
    ICallsView m_noCallsView;
    ICallsView* m_pCallsView = &m_noCallsView;

    bool m_bHoldFace = true;
    bool m_bParkFace = true;
    CallActionsState m_callActions;
};
