/*
 * Carries one dial attempt from the link check through selection and optional editing to the dial
 * itself. A refusal reaches the operator through the caller's callback, while a missing selection
 * or a cancelled edit ends the attempt without a word.
 */
#include "DialFlow.h"

#include "CEditAndDialDialog.h"
#include "ConsoleHost.h"
#include "DialogStrings.h"
#include "SiteDirectory.h"

namespace DialFlow
{
void Run(IConsoleModelHost& host, ICallsHost& calls, CWnd* parent, bool editFirst,
         const std::function<std::optional<CDialRequest>()>& select,
         const std::function<void(const CString& text)>& refuse)
{
    if (!host.IsServerConnected())
    {
        refuse(DlgLoadString(CDialRequest::Disconnected));
        return;
    }
    std::optional<CDialRequest> request = select();
    if (!request)
        return;
    // A request that is already refused skips the editor and goes straight to its refusal text.
    if (request->IsAccepted() && editFirst)
    {
        CEditAndDialDialog dialog(parent);
        if (const CSiteDirectory* directory = host.GetSiteDirectory())
            dialog.SetHuntGroups(directory->HuntGroups());
        dialog.SetHuntGroup(CString(host.GetPreferredHG()));
        dialog.SetInitialNumber(CString(request->number));
        dialog.SetHuntGroupEnabled(request->bHuntGroupChoice);
        if (dialog.DoModal() != IDOK)
            return;
        // The edited texts give a new request, so the check below also judges what the operator
        // typed.
        request = request->Edited(dialog.GetNumber().str(), dialog.GetHuntGroup().str());
    }
    if (!request->IsAccepted())
    {
        refuse(DlgLoadString(request->refusal));
        return;
    }
    calls.DialNumber(request->bExternal, request->number, request->dialString, request->partyName);
}
} // namespace DialFlow
