/*
 * Translates status numbers, protocol codes and caller ids into what the console shows or decides
 * on. The functions keep no state between calls, so they can be called in any order. The To...
 * functions bring a raw number into its known range or replace it with a fallback. For callers,
 * CallerWords first strips filler texts from name and number, and CallerWordsText then joins the
 * two, using FormatCallerNumber for the digits.
 */
#include "ConsoleVocabulary.h"

namespace
{
// What a caller-id form or a person writes between the digits of a telephone number.
bool IsNumberPunctuation(char c)
{
    return c == ' ' || c == '-' || c == '.' || c == '(' || c == ')';
}

// The digits of a text made of digits and number punctuation only; false for any other text.
bool NumberDigits(const CString& text, std::string& digits)
{
    // An empty text, or one of punctuation only, succeeds with no digits. On failure the digits
    // before the offending character stay behind, so the result must be tested first. "(555)
    // 555-0123" gives "5555550123", while a plus sign makes the text fail.
    digits.clear();
    for (char c : text.str())
    {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (!IsNumberPunctuation(c))
            return false;
    }
    return true;
}
} // namespace

bool ExtensionStatusIncludesCallInfo(int status)
{
    // ExtensionDialPickupRing is left out here, although it has a tooltip of its own and shares
    // the ringing icon group.
    switch (status)
    {
    case ExtensionRinging:
    case ExtensionHolding:
    case ExtensionVoiceMail:
    case ExtensionConnected:
    case ExtensionParked:
    case ExtensionHoldNotify:
        return true;
    default:
        return false;
    }
}

bool LineStatusIncludesCallInfo(int status)
{
    // Relies on the order of the enumeration: a status added between LineRinging and
    // LineHoldNotify counts as carrying call information without a change here.
    return status >= LineRinging && status <= LineHoldNotify;
}

CString GetExtensionStatusTextForTooltip(int status)
{
    switch (status)
    {
    case ExtensionRinging:
        return "Ringing";
    case ExtensionHolding:
        return "On Hold";
    case ExtensionVoiceMail:
        return "Connected to Voice Mail";
    case ExtensionConnected:
        return "Connected";
    case ExtensionParked:
        return "Parked";
    case ExtensionHoldNotify:
        return "Hold Notify";
    case ExtensionDialPickupRing:
        return "Dial PickUp Ring";
    // Also reached by on-hook, off-hook, forwarded and do-not-disturb, which therefore read "Not
    // Active" in the tooltip.
    default:
        return "Not Active";
    }
}

CString GetLineStatusTextForTooltip(int status)
{
    switch (status)
    {
    case LineRinging:
        return "Calling";
    case LinePlayingOGM:
        return "Playing Auto Attendant";
    case LineConnected:
        return "Connected";
    case LineVoiceMail:
        return "Connected to Voice Mail";
    case LineHolding:
        return "On Hold";
    case LineParked:
        return "Parked";
    case LineHoldNotify:
        return "Hold Notify";
    default:
        return "Not Active";
    }
}

int ExtensionStatusGroupBase(int status)
{
    switch (status)
    {
    case ExtensionOnHook:
        return ICON_GROUP_ON_HOOK;
    case ExtensionOffHook:
    case ExtensionConnected:
    case ExtensionForwarded:
        return ICON_GROUP_BUSY;
    case ExtensionRinging:
    case ExtensionHoldNotify:
    case ExtensionDialPickupRing:
        return ICON_GROUP_RINGING;
    case ExtensionHolding:
    case ExtensionParked:
        return ICON_GROUP_HOLDING;
    case ExtensionVoiceMail:
        return ICON_GROUP_VOICEMAIL;
    case ExtensionDND:
        return ICON_GROUP_DND;
    case ExtensionNotRegistered:
    case ExtensionNotActive:
        return ICON_GROUP_INACTIVE;
    // A status without a case gives 0, so a new one needs its place in a group above.
    default:
        return 0;
    }
}

int ToServerConnectionState(int value)
{
    // Works as long as STATE_CONNECTED is the lowest known state and STATE_ACTING_AS_PROXY the
    // highest.
    return value >= STATE_CONNECTED && value <= STATE_ACTING_AS_PROXY ? value : STATE_UNKNOWN;
}

int ToBoxConnectionClosingReason(int value)
{
    return value >= 1 && value <= 14 ? value : 0;
}

int ToReconnectionState(int value)
{
    // 0 is a valid state here, so the fallback is -1 and not the 0 used by neighbouring
    // conversions.
    return value >= 0 && value <= 2 ? value : -1;
}

int ToServerConnectionEvent(int value)
{
    return value == 1 || value == 2 ? value : 0;
}

int ToUserType(int value)
{
    return value >= 0 && value <= 2 ? value : 3;
}

int ToUpdateRequirement(int value)
{
    return value == 1 || value == 2 ? value : 0;
}

// Needs a valid pointer, and the caller should look at unchanged first: STATE_ACTING_AS_PROXY
// returns false with unchanged set, while STATE_UNKNOWN returns false with it cleared.
// STATE_DISCONNECTING still counts as connected.
bool ServerStateMeansConnected(int state, bool* unchanged)
{
    *unchanged = state == STATE_ACTING_AS_PROXY;
    return state == STATE_CONNECTED || state == STATE_DISCONNECTING;
}

bool IsReconnectReason(int reason)
{
    // Only the listed reasons lead to true; 0, the fallback of ToBoxConnectionClosingReason, does
    // not.
    switch (reason)
    {
    case 4:  // ping failed
    case 5:  // socket communication error
    case 7:  // no firmware version reply
    case 9:  // no PBX configuration reply
    case 10: // no connection negotiation reply
        return true;
    default:
        return false;
    }
}

CString RelationshipStatusText(int status)
{
    return RelationshipStatusName(status);
}

CString CallTypeText(int type)
{
    return CallTypeName(type);
}

// "mm:ss", or "h:mm:ss" from one hour on.
CString FormatCallDuration(int64_t seconds)
{
    // A negative span, as when two clocks disagree, shows as "00:00".
    if (seconds < 0)
        seconds = 0;
    // Hours are not wrapped at 24. 125 seconds give "02:05"; 3725 give 1 hour, 2 minutes and 5
    // seconds, "1:02:05".
    const int64_t hours = seconds / 3600;
    const int minutes = static_cast<int>((seconds / 60) % 60);
    const int secs = static_cast<int>(seconds % 60);
    CString text;
    if (hours == 0)
        text.Format("%02d:%02d", minutes, secs);
    else
        text.Format("%lld:%02d:%02d", static_cast<long long>(hours), minutes, secs);
    return text;
}

// North-American grouping of a number's digits. The punctuation the text came with does not count:
// the PBX writes one number with dashes in one caller-id form and as bare digits in another.
CString FormatCallerNumber(const CString& display)
{
    std::string digits;
    if (!NumberDigits(display, digits))
        return display;
    const CString d(digits);
    const size_t length = digits.size();
    CString text;
    // Length is tested before the 011 prefix, so a ten-digit number starting with 011 is grouped
    // like other ten-digit ones. 5550123 becomes "555-0123", 5555550123 "(555) 555-0123" and
    // 15555550123 "1-(555) 555-0123". Other lengths, such as a short extension, keep the text as
    // it came, punctuation included.
    if (length == 6 || length == 7)
        text.Format("%s-%s", d.Left(3).GetString(), d.Mid(3).GetString());
    else if (length == 10)
        text.Format("(%s) %s-%s", d.Left(3).GetString(), d.Mid(3, 3).GetString(), d.Mid(6).GetString());
    else if (length == 11 && digits[0] == '1')
        text.Format("1-(%s) %s-%s", d.Mid(1, 3).GetString(), d.Mid(4, 3).GetString(), d.Mid(7).GetString());
    else if (digits.starts_with("011"))
        text.Format("(%s) %s", d.Left(3).GetString(), d.Mid(3).GetString());
    else
        text = display;
    return text;
}

namespace
{
// Line breaks and tabs as blanks, runs of blanks as one, none at either end.
std::string TidyBlanks(const std::string& text)
{
    std::string tidy;
    for (char c : text)
    {
        const bool blank = c == ' ' || c == '\r' || c == '\n' || c == '\t';
        if (!blank)
            tidy += c;
        else if (!tidy.empty() && tidy.back() != ' ')
            tidy += ' ';
    }
    if (!tidy.empty() && tidy.back() == ' ')
        tidy.pop_back();
    return tidy;
}

// What the link stores for a field that a caller id did not carry.
bool IsCallerIdStandIn(const std::string& text)
{
    return text.empty() || text == "<inbound>" || text == "<outbound>" || text == "Unavailable" ||
           text == "(long distance)";
}
} // namespace

const char* const kUnknownCaller = "Unknown caller";

SCallerWords CallerWords(const CString& name, const CString& number)
{
    static const char* const kPrivateNumber = "Private number";
    static const char* const kReasons[] = {kPrivateNumber, "Number unavailable", "Name unavailable", "Private name"};
    std::string shownName = name.str();
    bool withheld = false;
    for (const char* reason : kReasons)
    {
        const std::string text(reason);
        // Each phrase is replaced by a blank so that the words around it do not run together. The
        // search resumes at the same place and ends, since a blank cannot match a phrase again.
        for (size_t at = shownName.find(text); at != std::string::npos; at = shownName.find(text, at))
        {
            // Compares pointers, not text: it holds because kReasons stores kPrivateNumber itself.
            withheld = withheld || reason == kPrivateNumber;
            shownName.replace(at, text.size(), " ");
        }
    }
    shownName = TidyBlanks(shownName);
    if (IsCallerIdStandIn(shownName))
        shownName.clear();
    std::string shownNumber = TidyBlanks(number.str());
    if (IsCallerIdStandIn(shownNumber))
        shownNumber.clear();
    // A substitute is needed only when both parts are empty. The name "Name unavailable Private
    // number" without a number ends as "Private number"; with a number, the name stays empty and
    // the number speaks for itself.
    if (shownName.empty() && shownNumber.empty())
        shownName = withheld ? kPrivateNumber : kUnknownCaller;
    return {CString(shownName), CString(shownNumber)};
}

CString CallerWordsText(const SCallerWords& words, const char* separator)
{
    // The separator appears only between two non-empty parts: "Front desk" and 5550123 with ", "
    // give "Front desk, 555-0123".
    const CString number = FormatCallerNumber(words.number);
    if (words.name.IsEmpty())
        return number;
    if (number.IsEmpty())
        return words.name;
    return words.name + separator + number;
}
