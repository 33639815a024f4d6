// A dial the operator asks for from a stored number: an entry of the address book or a row of the
// call log. Both windows dial the same way: refused while the Communications Manager's link to the
// PBX is down, refused when the number holds no digits to dial, dialled at once or first offered
// for editing (with the hunt group to dial out through). This is the decision; the windows show
// the refusal's text and the edit dialog.
#pragma once

#include <string>

struct CDialRequest
{
    // Why nothing is dialled: the id of the text that says so (0: dial).
    enum ERefusal : unsigned
    {
        Accepted = 0,
        NoDigits = 216,     // "Number does not contain any numeric characters! ..."
        Disconnected = 226, // the PBX link is down
    };

    ERefusal refusal = Accepted;
    // An outside call (through a hunt group) or an intercom call.
    bool bExternal = true;
    // The number as the call list shows it, and where the edit dialog starts.
    std::string number;
    // What is dialled.
    std::string dialString;
    // The edit dialog lets the operator pick the hunt group.
    bool bHuntGroupChoice = true;
    // Whom the number calls, as the address book names it: the call shows it (empty: not known).
    std::string partyName;

    bool IsAccepted() const { return refusal == Accepted; }

    // An address-book entry's number: dialled as stored, a number of three digits as it is (an
    // extension), any other through the preferred hunt group. Dialled at once it must hold only
    // digits; offered for editing it must only be there. The call shows the entry's name.
    static CDialRequest FromAddressBook(const std::string& number, const std::string& preferredHuntGroup,
                                        bool editFirst, const std::string& name = std::string());
    // A call-log row: the digits of its number, an intercom call as they are, any other through
    // the preferred hunt group.
    static CDialRequest FromCallLog(const std::string& status, const std::string& number,
                                    const std::string& preferredHuntGroup);
    // The request once the operator edited the number and chose the hunt group ("" for none); an
    // edited number is no longer the named party's.
    CDialRequest Edited(const std::string& editedNumber, const std::string& huntGroup) const;
};
