// Reads the snapshots of the call button, menu and drop rules from my calls (CMyCalls). What
// only the window knows (the extension list's selection, the screened-transfer flag, the faces
// shown, the hit-test of a drop, the address-book entry under the point) is passed in.
#pragma once

#include "CallDropDecision.h"
#include "CallUiRules.h"

class CMyCalls;

// status: the own extension's new status, or -1 to read it from the own record.
CallButtonInputs GatherCallButtonInputs(CMyCalls& calls, int status, bool bScreenedTransfer, bool bParkFlag,
                                        bool bHoldFlag);
CallsMenuInputs GatherCallsMenuInputs(CMyCalls& calls);
// selectedIndex: the selected item of the extension list in view, -1 when none.
SelectedExtensionInputs GatherSelectedExtension(CMyCalls& calls, int selectedIndex);
CallsDblClkInputs GatherCallsDblClkInputs(CMyCalls& calls);
// hitIndex: the item of the list in view under the point (-1 none); dragItem: the first entry of
// the list's drag array (-1 none); entryNumber: the number of the address-book entry hit, when
// bEntryFound.
DropInputs GatherDropInputs(CMyCalls& calls, int hitIndex, bool bInsideCallsList, int dragItem,
                            bool bEntryFound = false, const CString& entryNumber = CString());
