// One entry of a console user's address book.
#pragma once

#include <string>

// Holds a name, a number and the row id the entry is stored under; the constructors without an id
// leave it at -1, which StoreEntry reads in a look-up's answer as no entry found.
class AddressBookEntry
{
public:
    AddressBookEntry() = default;
    AddressBookEntry(const std::string& entryName, const std::string& entryNumber)
        : name(entryName), number(entryNumber)
    {
    }
    AddressBookEntry(const std::string& entryName, const std::string& entryNumber, int entryRowId)
        : name(entryName), number(entryNumber), rowid(entryRowId)
    {
    }

    std::string getName() const { return name; }
    std::string getNumber() const { return number; }
    int getRowId() const { return rowid; }
    void setRowId(int value) { rowid = value; }

private:
    std::string name;
    std::string number;
    int rowid = -1;
};
