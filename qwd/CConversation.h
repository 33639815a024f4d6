// The private chat window between the operator and one other console user.
//
// The console creates one modeless window per partner and hands it every line to show
// (AddMessage), the partner's typing notices and on-line state. What the operator types goes to
// the chat client (SendPrivateMessage), with typing notices as the input becomes one character long
// or empty. Lines that arrive while the window is not in front pop up above the taskbar; a
// minimized window flashes. Closing only tells the owner (WM_APP_CHAT_DONE with the partner id),
// which then deletes the window.
#pragma once

#include "CACChatClient.h"
#include "CChatHistory.h"
#include "CDialog.h"

#include <QPixmap>

#include <functional>
#include <memory>

class CColorButton;
class CSmarterRichEdit;
class CTaskbarNotifier;
class CTransparentStatic;
class QPlainTextEdit;

class CConversation : public CDialog
{
public:
    // pSound: the owner's chat sound, started with a pop-up when bAskForSound (null: no sound).
    CConversation(bool bShowNormally, HWND hOwner, CACChatClient* pChatClient, IChatSound* pSound,
                  bool bShowPopups, bool bAskForSound, int nPartnerNumber, const CString& strPartnerName,
                  bool bPartnerOnline, int nOwnNumber, const CString& strOwnName, int nOwnId, int nPartnerId);
    ~CConversation() override;

    // A line from the sender: the partner's when it is the partner id, the operator's for another
    // extension, a system line otherwise (-1). At most kMaxShownCharacters of a text are shown; a
    // longer one is cut with a note, so no text a peer sends can hold up the window.
    void AddMessage(int nSenderId, const CString& text);
    static constexpr int kMaxShownCharacters = 5000;
    // The text as AddMessage shows it.
    static CString ShownText(const CString& text);
    // "<name> is typing a message...", or with an empty name the time of the last message.
    void DisplayTypingNotification(const CString& name);
    void UpdateOnlineStatus(bool bOnline);
    void RefreshBackground();

    // WM_TASKBAR_NOTIFIER_CLICKED from the pop-up.
    LRESULT OnTaskbarNotifierClicked(WPARAM wParam, LPARAM lParam);
    void RemoveMsgPopup();
    // A link of the history was clicked: opens web and mail addresses only.
    void OnEnLinkOutput(const QUrl& url);

    // The pop-up text: "<name> says:\r\n<text>", the name cut to 15 characters and "..." when
    // longer than 18, the text to 67 and "..." when longer than 70.
    static CString FormatPopupText(const CString& partnerName, const CString& text);
    // Links that may be opened: http and https with a host, and mailto.
    static bool IsOpenableLink(const QUrl& url);
    // Opens links (QDesktopServices by default; tests record them).
    static void SetLinkOpener(std::function<bool(const QUrl&)> opener);

    // For the console and tests.
    CSmarterRichEdit* GetHistory() const { return m_pHistory; }
    QPlainTextEdit* GetInput() const { return m_pInput; }
    CColorButton* GetSendButton() const { return m_pSend; }
    CTransparentStatic* GetStatus() const { return m_pStatus; }
    CTaskbarNotifier* GetPopup() const { return m_pPopup.get(); }
    const CChatHistory& GetChatHistory() const { return *m_pChatHistory; }
    int GetBackgroundBitmapId() const { return m_nBackgroundId; }
    int GetPartnerId() const { return m_nPartnerId; }
    bool IsFlashing() const { return IsTimerRunning(kFlashTimer); }
    bool IsPartnerOnline() const { return m_bPartnerOnline; }

    static constexpr UINT_PTR kFlashTimer = 1;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    bool DoDataExchange(bool bSaveAndValidate) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Whether the window is the one the user works in (overridden by tests).
    virtual bool IsForegroundWindow() const;
    virtual bool IsWindowMinimized() const;

private:
    void ApplyOnlineState();
    void ShowTaskbarNotifier(const CString& text);
    void OnInputChanged();
    void LayoutControls();
    void SendToOwner(UINT message, WPARAM wParam);

    bool m_bShowNormally;
    HWND m_hOwner;
    CACChatClient* m_pChatClient;
    IChatSound* m_pSound;
    bool m_bShowPopups;
    bool m_bAskForSound;
    int m_nPartnerNumber;
    CString m_strPartnerName;
    bool m_bPartnerOnline;
    int m_nOwnNumber;
    CString m_strOwnName;
    int m_nOwnId;
    int m_nPartnerId;
    CString m_strInput;

    std::unique_ptr<CTaskbarNotifier> m_pPopup;
    QPixmap m_background;
    int m_nBackgroundId = 0;
    std::unique_ptr<CChatHistory> m_pChatHistory;
    bool m_bExchanging = false;
    // The input's length when it last changed, and whether the window itself is changing it:
    // typing notices go out only for changes the operator makes.
    int m_nInputLength = 0;
    bool m_bInputByWindow = false;

    CSmarterRichEdit* m_pHistory;
    QPlainTextEdit* m_pInput;
    CColorButton* m_pSend;
    CTransparentStatic* m_pStatus;
};
