/*
 * Keeps users in a vector searched linearly by name; adding looks the name up first, which keeps
 * names unique. Pointers from a lookup last only until the list changes.
 */
#include "UsersArray.h"

CUser* CUsersArray::FindUser(const CString& name)
{
    for (CUser& user : m_users)
        if (user.GetName() == name)
            return &user;
    return nullptr;
}

const CUser* CUsersArray::FindUser(const CString& name) const
{
    return const_cast<CUsersArray*>(this)->FindUser(name);
}

void CUsersArray::AddUser(const CUser& user)
{
    if (CUser* existing = FindUser(user.GetName()))
        *existing = user;
    else
        m_users.push_back(user);
}

void CUsersArray::RemoveUser(const CUser& user)
{
    // Copied first, since user may refer to the very element being erased.
    CString name = user.GetName();
    for (auto it = m_users.begin(); it != m_users.end(); ++it)
        if (it->GetName() == name)
        {
            m_users.erase(it);
            return;
        }
}

void CUsersArray::Copy(const CUsersArray& other)
{
    if (this != &other)
        m_users = other.m_users;
}
