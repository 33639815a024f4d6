// The console users of the options, in insertion order, names unique by construction.
#pragma once

#include "User.h"

#include <vector>

class CUsersArray
{
public:
    virtual ~CUsersArray() = default;

    // The first user of that name (case-sensitive), or null.
    CUser* FindUser(const CString& name);
    const CUser* FindUser(const CString& name) const;
    // Replaces the user of the same name in place, else appends a copy.
    void AddUser(const CUser& user);
    // Removes the first user with the same name (only the name is compared).
    void RemoveUser(const CUser& user);
    // Becomes a copy of the other list.
    void Copy(const CUsersArray& other);
    void RemoveAll() { m_users.clear(); }

    int GetSize() const { return static_cast<int>(m_users.size()); }
    const CUser& GetAt(int index) const { return m_users.at(static_cast<size_t>(index)); }
    CUser& GetAt(int index) { return m_users.at(static_cast<size_t>(index)); }
    std::vector<CUser>::const_iterator begin() const { return m_users.begin(); }
    std::vector<CUser>::const_iterator end() const { return m_users.end(); }
    std::vector<CUser>::iterator begin() { return m_users.begin(); }
    std::vector<CUser>::iterator end() { return m_users.end(); }

private:
    std::vector<CUser> m_users;
};
