// The taskbar pop-up: a small skinned window that slides out of the taskbar's edge of the screen,
// shows a short text for a while, slides back and hides. A click posts
// WM_TASKBAR_NOTIFIER_CLICKED to the window that created it (wParam 1 for a call notification).
//
// The owner sets it up (Create, SetSkin, SetTextFont, SetTextColor, SetTextRect), shows it once,
// and deletes it when CanBeDeleted says the showing has ended. The window takes no focus and stays
// on top.
#pragma once

#include "CString.h"
#include "CTaskbarNotifierState.h"
#include "MessageRouting.h"
#include "Sync.h"
#include "UiTypes.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <map>
#include <vector>

class QTimer;

class CTaskbarNotifier : public QWidget
{
public:
    CTaskbarNotifier();
    ~CTaskbarNotifier() override;

    // Remembers the window that gets the click message (a dialog of the window layer, or null).
    BOOL Create(CWnd* pWndParent);
    // The skin from the library's bitmaps, or from a picture file. With no colour part -1, the
    // pixels of exactly that colour are left out of the window. False when the picture cannot be
    // loaded (the previous skin is gone then).
    BOOL SetSkin(UINT nBitmapID, short red = -1, short green = -1, short blue = -1);
    BOOL SetSkin(const char* szFileName, short red = -1, short green = -1, short blue = -1);
    // Size in tenths of a point; styles: 1 bold, 2 italic, 4 underlined.
    void SetTextFont(const char* szFont, int nSize, int nNormalStyle, int nSelectedStyle);
    void SetTextColor(COLORREF crNormalTextColor, COLORREF crSelectedTextColor);
    void SetTextRect(RECT rcText);
    void SetCallNotificationAttrribute(bool bCallNotification);

    // Shows the text: slides in over dwTimeToShow, stays dwTimeToStay, slides out over dwTimeToHide,
    // nIncrement pixels per tick. Shown again while showing, it renews the stay with the new text.
    void Show(const char* szCaption, DWORD dwTimeToShow = 500, DWORD dwTimeToStay = 3000,
              DWORD dwTimeToHide = 500, int nIncrement = 3);
    void Hide();
    bool CanBeDeleted();

    // The pixels of the skin as top-down rows of blue, green and red bytes, and the window region
    // without the pixels of one colour.
    static std::vector<BYTE> Get24BitPixels(const QImage& image, int* pWidth, int* pHeight);
    static QRegion GenerateRegion(const QImage& image, short red, short green, short blue);

    // For owners and tests.
    const CTaskbarNotifierState& GetState() const { return m_state; }
    CString GetText() const { return m_strCaption; }
    bool IsHovered() const { return m_bMouseIsOver; }
    bool IsTimerRunning(UINT nTimer) const;
    UINT GetTimerPeriod(UINT nTimer) const;
    // Runs a timer tick now (tests step the motion without waiting).
    void Tick(UINT nTimer);
    QFont GetNormalFont() const { return m_normalFont; }
    QFont GetHoverFont() const { return m_selectedFont; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    BOOL ApplySkin(const QImage& image, short red, short green, short blue);
    void Apply(const CTaskbarNotifierState::Actions& actions);
    static QRect ScreenRect(const RECT& rc);

    CCriticalSection m_lock;
    CTaskbarNotifierState m_state;
    QPointer<QWidget> m_pWndParent;
    HWND m_hWndParent = nullptr;
    QImage m_skin;
    QFont m_normalFont;
    QFont m_selectedFont;
    COLORREF m_crNormalTextColor = RGB(133, 146, 181);
    COLORREF m_crSelectedTextColor = RGB(10, 36, 106);
    RECT m_rcText{0, 0, 0, 0};
    CString m_strCaption;
    bool m_bMouseIsOver = false;
    bool m_bCallNotification = false;
    std::map<UINT, QTimer*> m_timers;
};
