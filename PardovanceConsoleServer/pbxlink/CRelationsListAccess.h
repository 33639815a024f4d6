// Scoped access to the console server's relations list: the constructor locks the list and takes
// a working copy, the destructor writes the copy back and unlocks. Nobody else reads or changes
// the list while the scope lives.
#pragma once

#include "CCallInfo.h"
#include "IBoxLinkUserManager.h"

#include <list>

class CRelationsListAccess
{
public:
    explicit CRelationsListAccess(IBoxLinkUserManager* pUserManager) : m_pUserManager(pUserManager)
    {
        if (m_pUserManager)
        {
            m_pUserManager->LockRelationsList();
            m_pUserManager->GetRelationsList(m_relations);
        }
    }
    virtual ~CRelationsListAccess()
    {
        if (m_pUserManager)
        {
            m_pUserManager->SetRelationsList(m_relations);
            m_pUserManager->UnlockRelationsList();
        }
        m_pUserManager = nullptr;
    }
    CRelationsListAccess(const CRelationsListAccess&) = delete;
    CRelationsListAccess& operator=(const CRelationsListAccess&) = delete;

    std::list<CCallInfo>& Relations() { return m_relations; }

private:
    std::list<CCallInfo> m_relations;
    IBoxLinkUserManager* m_pUserManager;
};
