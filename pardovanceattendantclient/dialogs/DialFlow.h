// The operator's dial of a stored number, as the address book and the call log run it: refused
// while the PBX link is down, the number looked up, offered for editing first when asked, then
// dialled through the console host. The windows differ only in where the number comes from and
// how a refusal is shown.
#pragma once

#include "CString.h"
#include "DialRequest.h"

#include <functional>
#include <optional>

#include "UiTypes.h"
class ICallsHost;
class IConsoleModelHost;

namespace DialFlow
{
// host: the model (the link's state, the hunt groups); calls: where the dial goes (my calls).
// select: the request for what the operator pointed at (none: nothing is selected, nothing is
// said). refuse: shows the text of a refusal.
void Run(IConsoleModelHost& host, ICallsHost& calls, CWnd* parent, bool editFirst,
         const std::function<std::optional<CDialRequest>()>& select,
         const std::function<void(const CString& text)>& refuse);
} // namespace DialFlow
