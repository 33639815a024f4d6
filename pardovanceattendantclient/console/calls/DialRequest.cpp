/*
 * Turns a stored number into a refusal or a dialable request; Edited then rebuilds an accepted
 * request from what the operator typed, keeping its call kind.
 */
#include "DialRequest.h"

#include "TextUtil.h"

namespace
{
CDialRequest Refused(CDialRequest::ERefusal refusal)
{
    CDialRequest request;
    request.refusal = refusal;
    return request;
}
} // namespace

CDialRequest CDialRequest::FromAddressBook(const std::string& number, const std::string& preferredHuntGroup,
                                           bool editFirst, const std::string& name)
{
    if (number.empty() || (!editFirst && !IsAllDigits(CString(number))))
        return Refused(NoDigits);
    CDialRequest request;
    request.number = number;
    // The length alone decides: with the prefix "9", "204" stays "204" and "5550100" becomes
    // "95550100".
    request.dialString = number.size() == 3 ? number : preferredHuntGroup + number;
    request.partyName = name;
    return request;
}

CDialRequest CDialRequest::FromCallLog(const std::string& status, const std::string& number,
                                       const std::string& preferredHuntGroup)
{
    const std::string digits = ExtractDigits(number);
    if (digits.empty())
        return Refused(NoDigits);
    // The match is exact, so any other status text, an empty one included, makes the call
    // external.
    const bool intercom = status == "Intercom";
    CDialRequest request;
    request.bExternal = !intercom;
    request.bHuntGroupChoice = !intercom;
    request.number = digits;
    request.dialString = intercom ? digits : preferredHuntGroup + digits;
    return request;
}

CDialRequest CDialRequest::Edited(const std::string& editedNumber, const std::string& huntGroup) const
{
    if (editedNumber.empty())
        return Refused(NoDigits);
    CDialRequest request = *this;
    if (editedNumber != number)
        request.partyName.clear();
    request.number = editedNumber;
    // Built from the bare number, not the old dial string, so the earlier prefix is not doubled;
    // an intercom request ignores huntGroup.
    request.dialString = (bHuntGroupChoice ? huntGroup : std::string()) + editedNumber;
    return request;
}
