// Asks for a free port for the local Communications Manager (administrator build).
#pragma once

#include "CDialog.h"

class QLineEdit;

class CPortSelector : public CDialog
{
public:
    explicit CPortSelector(CWnd* pParent = nullptr);
    int GetPort() const { return m_nPort; }

protected:
    BOOL OnInitDialog() override;
    bool DoDataExchange(bool bSaveAndValidate) override;

private:
    int m_nPort = 0;
    QLineEdit* m_pPort;
};
