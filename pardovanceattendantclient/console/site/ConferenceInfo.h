// The console's view of the one three-way conference the operator can have at a time: the two
// extensions joined in it and how far its confirmation has got.
#pragma once

#include <vector>

class CConferenceInfo
{
public:
    CConferenceInfo();
    virtual ~CConferenceInfo();

    int GetExtensionOnHold() const;
    // The console never records an extension on hold or an initiating extension: both setters
    // clear their field.
    void SetExtensionOnHold();
    bool IsInitiated() const;
    int InitiatedWith() const;
    void SetInitiated();

    bool IsConferenceConfirmed() const;
    void SetConferenceConfirmed();
    bool NeedsToBeConfirmed() const;
    void SetNeedsToBeConfirmed();

    // True when the extension is one of the conferenced pair; other receives the partner (0 else).
    bool IsConferencedWith(int extension, int& other) const;
    bool IsConferenced() const;
    void SetConferencedExts(int first, int second);
    void Reset();

private:
    enum
    {
        ConfirmNone = 0,
        ConfirmNeeded = 1,
        ConfirmDone = 2
    };

    int m_nExtensionOnHold;
    int m_nInitiatedWith;
    std::vector<int> m_conferencedExts;
    int m_nConfirmState;
};
