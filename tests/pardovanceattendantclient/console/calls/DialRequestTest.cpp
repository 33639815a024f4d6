// The dial of a stored number as the address book and the call log decide it: what is dialled,
// and which refusal stops it.
#include "DialRequest.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table. The fields after the refusal are compared only when the request is
// accepted, so a refused row's values there have no effect.
struct Case
{
    const char* what;
    bool addressBook; // else a call-log row
    // Read only for call-log rows; address book rows leave it empty.
    const char* status;
    const char* number;
    // Read only for address book rows, where it lets a number with other characters through.
    bool editFirst;
    CDialRequest::ERefusal refusal;
    bool external;
    const char* shown;
    const char* dialString;
    bool huntGroupChoice;
};

// The prefix is "81" throughout. From the address book 201 stays as it is, while 5551234 becomes
// 815551234. From the call log (555) 123-4567 is first cut to 5551234567 and then becomes
// 815551234567.
const Case kCases[] = {
    {"an entry of three digits is an extension", true, "", "201", false, CDialRequest::Accepted, true, "201",
     "201", true},
    {"a longer entry goes out through the hunt group", true, "", "5551234", false, CDialRequest::Accepted,
     true, "5551234", "815551234", true},
    {"an entry with other characters is not dialled at once", true, "", "555-1234", false,
     CDialRequest::NoDigits, true, "", "", true},
    {"but is offered for editing", true, "", "555-1234", true, CDialRequest::Accepted, true, "555-1234",
     "81555-1234", true},
    {"an empty entry is refused either way", true, "", "", true, CDialRequest::NoDigits, true, "", "", true},
    {"an outside call dials its digits through the hunt group", false, "Incoming", "(555) 123-4567", false,
     CDialRequest::Accepted, true, "5551234567", "815551234567", true},
    {"an intercom call dials its digits as they are", false, "Intercom", "Ext 201", false,
     CDialRequest::Accepted, false, "201", "201", false},
    {"a row without digits is refused", false, "Outgoing", "Private", false, CDialRequest::NoDigits, true, "",
     "", true},
};

TEST(DialRequest, DecidesWhatIsDialledFromAnEntryOrACallLogRow)
{
    for (const Case& c : kCases)
    {
        // Names the row in a failure message, as all rows share the same checks.
        SCOPED_TRACE(c.what);
        const CDialRequest request = c.addressBook
                                         ? CDialRequest::FromAddressBook(c.number, "81", c.editFirst)
                                         : CDialRequest::FromCallLog(c.status, c.number, "81");
        EXPECT_EQ(request.refusal, c.refusal);
        // A refused request has nothing to dial, so the loop goes on to the next row.
        if (!request.IsAccepted())
            continue;
        EXPECT_EQ(request.bExternal, c.external);
        EXPECT_EQ(request.number, c.shown);
        EXPECT_EQ(request.dialString, c.dialString);
        EXPECT_EQ(request.bHuntGroupChoice, c.huntGroupChoice);
    }
}

TEST(DialRequest, AnEditedNumberIsDialledThroughTheChosenHuntGroupWhereOneMayBeChosen)
{
    const CDialRequest outside = CDialRequest::FromCallLog("Incoming", "5551234", "81");
    // The edit brings its own prefix: 9 and 5559999 give 95559999, with nothing left of the 81 or
    // the first number.
    const CDialRequest edited = outside.Edited("5559999", "9");
    EXPECT_TRUE(edited.IsAccepted());
    EXPECT_TRUE(edited.bExternal);
    EXPECT_EQ(edited.number, "5559999");
    EXPECT_EQ(edited.dialString, "95559999");

    // The prefix 9 is passed here too but not used, because an intercom call stays internal after
    // an edit.
    const CDialRequest intercom = CDialRequest::FromCallLog("Intercom", "201", "81").Edited("202", "9");
    EXPECT_FALSE(intercom.bExternal);
    EXPECT_EQ(intercom.dialString, "202");

    // The entry is accepted at first; emptying the number in the edit turns it into a refusal.
    EXPECT_EQ(CDialRequest::FromAddressBook("5551234", "81", true).Edited("", "81").refusal,
              CDialRequest::NoDigits);
}
} // namespace
