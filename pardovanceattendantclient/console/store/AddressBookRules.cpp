/*
 * Checks an entry and hands it to the store; the size limit is a separate question that StoreEntry
 * does not ask, so whoever adds an entry calls IsFull first.
 */
#include "AddressBookRules.h"

#include "Logger.h"
#include "TextUtil.h"
#include "UserDataAccessManager.h"

namespace AddressBookRules
{
bool IsFull(UserDataAccessManager& store)
{
    return store.getAddressBookEntriesCount() >= kMaxEntries;
}

ERefusal StoreEntry(UserDataAccessManager& store, const std::string& name, const std::string& number, int rowid)
{
    if (name.empty())
        return NameEmpty;
    if (number.empty())
        return NumberEmpty;
    const AddressBookEntry found = store.findAddressBookEntryByNumber(number);
    if (rowid < 0)
    {
        if (found.getRowId() != -1)
            return Duplicate;
        if (!store.addAddressBookEntry(AddressBookEntry(name, number)))
            PV_LOG_ERR << "error adding " << name << " " << number;
        return Accepted;
    }
    // An entry may keep its own number: row 5 saved again finds itself and passes, row 8 with that
    // number is refused.
    if (found.getRowId() != -1 && found.getRowId() != rowid)
        return Duplicate;
    store.updateAddressBookEntry(AddressBookEntry(name, number, rowid));
    return Accepted;
}
} // namespace AddressBookRules
