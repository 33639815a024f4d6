// The rules of the operator's address book, shared by its panel in the main window and the
// call-log window: the size limit and what an entry needs before it is stored (how an entry's
// number is dialled: DialRequest.h).
#pragma once

#include <string>

class UserDataAccessManager;

namespace AddressBookRules
{
constexpr int kMaxEntries = 100;

// Why an entry was not taken: the id of the text that says so (0: taken).
enum ERefusal : unsigned
{
    Accepted = 0,
    NoDigits = 216,    // "Number does not contain any numeric characters! ..."
    NameEmpty = 217,   // "Phonebook name cannot be empty!"
    NumberEmpty = 218, // "Phonebook number cannot be empty!"
    Duplicate = 219,   // "Phonebook entry already exists for this number!"
    Full = 220,        // "Phonebook entries cannot exceed 100!"
};

// The book holds the most entries it may: nothing more is added.
bool IsFull(UserDataAccessManager& store);

// Stores the entry: a new one (rowid -1), or the entry rowid with its new name and number. A name
// or number that is empty, or a number another entry has, is refused; a store failure is logged
// ("error adding <name> <number>") and counts as taken. Values reach the database as bound
// parameters, so the name is stored as typed.
ERefusal StoreEntry(UserDataAccessManager& store, const std::string& name, const std::string& number,
                    int rowid = -1);
} // namespace AddressBookRules
