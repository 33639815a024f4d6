/*
 * Draws the pop-up and carries out what m_state decides. Show, Hide and Tick take the lock, ask
 * m_state for a set of actions and pass it to Apply, which runs the timers and moves, shows or
 * hides the widget. A timeout calls Tick again, so the motion goes on until the state asks for the
 * hiding. Painting asks m_state where the skin and the text lie at that moment. A skin has to be
 * set before Show, since the state refuses a window without a size.
 */
#include "CTaskbarNotifier.h"

#include "CDialog.h"
#include "Logger.h"
#include "QwdNotifyMessages.h"
#include "UiText.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

CTaskbarNotifier::CTaskbarNotifier()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setObjectName("TaskbarNotifier");
    setWindowTitle("");
}

CTaskbarNotifier::~CTaskbarNotifier()
{
    // The timers are children of this widget, so the QWidget base deletes them after m_state and
    // m_timers are gone; here they are just stopped.
    for (auto& [id, timer] : m_timers)
        timer->stop();
}

BOOL CTaskbarNotifier::Create(CWnd* pWndParent)
{
    PV_TRACE("CTaskbarNotifier::Create");
    // There is no taskbar window to own the pop-up here: it is a top-level window of its own.
    m_pWndParent = pWndParent;
    resize(0, 0);
    return TRUE;
}

BOOL CTaskbarNotifier::SetSkin(UINT nBitmapID, short red, short green, short blue)
{
    QImage image(QString(":/bmp/%1.png").arg(nBitmapID));
    return ApplySkin(image, red, green, blue);
}

BOOL CTaskbarNotifier::SetSkin(const char* szFileName, short red, short green, short blue)
{
    // A null name makes a null image, which ApplySkin turns down like a picture that fails to
    // load.
    QImage image(szFileName ? QString::fromUtf8(szFileName) : QString());
    return ApplySkin(image, red, green, blue);
}

BOOL CTaskbarNotifier::ApplySkin(const QImage& image, short red, short green, short blue)
{
    // The old skin, its size and its mask go first, so after a failed load the state holds 0 by 0
    // and Show is refused.
    m_skin = QImage();
    m_state.SetSkinSize(0, 0);
    clearMask();
    if (image.isNull())
    {
        PV_LOG_ERR << "the pop-up skin could not be loaded";
        return FALSE;
    }
    m_skin = image.convertToFormat(QImage::Format_RGB32);
    m_state.SetSkinSize(m_skin.width(), m_skin.height());
    // The text area falls back to the whole skin here, so SetTextRect has to come after SetSkin to
    // last.
    m_rcText = RECT{0, 0, m_skin.width(), m_skin.height()};
    // One part of -1 is enough to leave the window unmasked: 255, -1, 255 cuts nothing out.
    if (red != -1 && green != -1 && blue != -1)
        setMask(GenerateRegion(m_skin, red, green, blue));
    return TRUE;
}

void CTaskbarNotifier::SetTextFont(const char* szFont, int nSize, int nNormalStyle, int nSelectedStyle)
{
    // The style is a set of bits, so 3 gives bold and italic; a size of 85 becomes 8.5 points.
    auto make = [&](int style) {
        QFont font(szFont ? QString::fromUtf8(szFont) : QString());
        font.setPointSizeF(nSize / 10.0);
        font.setWeight((style & 1) ? QFont::Bold : QFont::Normal);
        font.setItalic((style & 2) != 0);
        font.setUnderline((style & 4) != 0);
        return font;
    };
    m_normalFont = make(nNormalStyle);
    m_selectedFont = make(nSelectedStyle);
}

void CTaskbarNotifier::SetTextColor(COLORREF crNormalTextColor, COLORREF crSelectedTextColor)
{
    m_crNormalTextColor = crNormalTextColor;
    m_crSelectedTextColor = crSelectedTextColor;
    update();
}

void CTaskbarNotifier::SetTextRect(RECT rcText)
{
    m_rcText = rcText;
}

void CTaskbarNotifier::SetCallNotificationAttrribute(bool bCallNotification)
{
    m_bCallNotification = bCallNotification;
}

void CTaskbarNotifier::Show(const char* szCaption, DWORD dwTimeToShow, DWORD dwTimeToStay, DWORD dwTimeToHide,
                            int nIncrement)
{
    PV_TRACE("CTaskbarNotifier::Show");
    CSingleLock lock(&m_lock, TRUE);
    QRect work(0, 0, 0, 0);
    QSize screenSize(0, 0);
    if (QScreen* screen = QGuiApplication::primaryScreen())
    {
        work = screen->availableGeometry();
        screenSize = screen->geometry().size();
    }
    // The right and bottom of a RECT lie one past the last pixel, while QRect::right() is the last
    // pixel itself. Hence left plus width: 0 and 1920 give 1920, not 1919.
    const RECT rcWork{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
    CTaskbarNotifierState::Actions actions;
    // The state compares the work area with the full screen size to find the edge to slide from.
    // Without a primary screen both are empty and it takes the bottom.
    if (!m_state.Show(dwTimeToShow, dwTimeToStay, dwTimeToHide, nIncrement, rcWork, screenSize.width(),
                      screenSize.height(), actions))
    {
        PV_LOG_ERR << "a pop-up without a skin is not shown";
        return;
    }
    // Set once the state has agreed, so a refused show keeps the old text.
    m_strCaption = szCaption ? CString(szCaption) : CString();
    Apply(actions);
    update();
}

void CTaskbarNotifier::Hide()
{
    CSingleLock lock(&m_lock, TRUE);
    Apply(m_state.Hide());
}

bool CTaskbarNotifier::CanBeDeleted()
{
    CSingleLock lock(&m_lock, TRUE);
    return m_state.CanBeDeleted();
}

void CTaskbarNotifier::Tick(UINT nTimer)
{
    CSingleLock lock(&m_lock, TRUE);
    Apply(m_state.OnTimer(nTimer));
}

bool CTaskbarNotifier::IsTimerRunning(UINT nTimer) const
{
    auto it = m_timers.find(nTimer);
    return it != m_timers.end() && it->second->isActive();
}

UINT CTaskbarNotifier::GetTimerPeriod(UINT nTimer) const
{
    auto it = m_timers.find(nTimer);
    return it == m_timers.end() ? 0 : static_cast<UINT>(it->second->interval());
}

QRect CTaskbarNotifier::ScreenRect(const RECT& rc)
{
    return QRect(rc.left, rc.top, std::max<LONG>(rc.right - rc.left, 0), std::max<LONG>(rc.bottom - rc.top, 0));
}

void CTaskbarNotifier::Apply(const CTaskbarNotifierState::Actions& actions)
{
    for (const CTaskbarNotifierState::TimerAction& t : actions.timers)
    {
        // For an id seen the first time the map adds a null pointer, and the reference lets the
        // new timer go into that same slot.
        QTimer*& timer = m_timers[t.nTimer];
        if (!timer)
        {
            timer = new QTimer(this);
            // A copy for the lambda, since t belongs to the actions, which are gone when the timer
            // fires.
            const UINT id = t.nTimer;
            QObject::connect(timer, &QTimer::timeout, this, [this, id] { Tick(id); });
        }
        if (t.bStart)
            timer->start(static_cast<int>(std::max(t.nPeriod, CTaskbarNotifierState::kShortestPeriod)));
        else
            timer->stop();
    }
    // Placed before it is shown, so the window does not flash up where it last stood.
    if (actions.bMove)
    {
        const QRect rc = ScreenRect(actions.rcWindow);
        setGeometry(rc);
    }
    if (actions.bShow)
        show();
    if (actions.bHide)
    {
        hide();
        // Reset by hand, so the next showing starts in the normal font and colour even if no leave
        // event came.
        m_bMouseIsOver = false;
    }
    if (actions.bRedraw || actions.bMove)
        update();
}

void CTaskbarNotifier::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_skin.isNull())
    {
        const POINT origin = m_state.SkinOrigin();
        painter.drawImage(QPoint(origin.x, origin.y), m_skin);
    }
    const QFont& font = m_bMouseIsOver ? m_selectedFont : m_normalFont;
    const COLORREF color = m_bMouseIsOver ? m_crSelectedTextColor : m_crNormalTextColor;
    painter.setFont(font);
    painter.setPen(QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
    const QRect rc = ScreenRect(m_state.TextRect(m_rcText));
    // Word breaks, vertically centred, an ellipsis where the text does not fit.
    QString text = ToQString(m_strCaption);
    text.replace("\r\n", "\n");
    const QFontMetrics metrics(font);
    QStringList lines;
    for (const QString& paragraph : text.split('\n'))
    {
        QString rest = paragraph;
        while (!rest.isEmpty())
        {
            // Tries the whole rest, then cuts back to the last space until the piece fits, or by
            // one character where there is no space. "Missed call from" is 16 long; if too wide,
            // it is cut at the space at 11, giving "Missed call" and then "from". fit stays at 1
            // or more, so each round uses up text and the loop ends.
            int fit = rest.size();
            while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > rc.width())
            {
                const int space = rest.left(fit).lastIndexOf(' ');
                fit = space > 0 ? space : fit - 1;
            }
            lines << rest.left(fit).trimmed();
            rest = rest.mid(fit).trimmed();
        }
        // The loop above adds nothing for an empty paragraph, so a blank line is kept here.
        if (paragraph.isEmpty())
            lines << QString();
    }
    // A height of 50 with a line spacing of 16 gives 3 lines; a rectangle lower than one line
    // still gets one.
    const int maxLines = std::max(1, rc.height() / std::max(metrics.lineSpacing(), 1));
    if (lines.size() > maxLines)
    {
        lines = lines.mid(0, maxLines);
        // The ellipsis is added first, so it marks the dropped lines even where the last kept line
        // would fit by itself.
        lines.last() = metrics.elidedText(lines.last() + QString(QChar(0x2026)), Qt::ElideRight, rc.width());
    }
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, rc.width());
    const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
    int y = rc.top() + (rc.height() - height) / 2;
    for (const QString& line : lines)
    {
        painter.drawText(QRect(rc.left(), y, rc.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += metrics.lineSpacing();
    }
}

void CTaskbarNotifier::enterEvent(QEnterEvent*)
{
    m_bMouseIsOver = true;
    update();
}

void CTaskbarNotifier::leaveEvent(QEvent*)
{
    m_bMouseIsOver = false;
    update();
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    HWND hWnd = nullptr;
    // m_pWndParent turns null when the parent is deleted, and the cast gives null for a parent
    // that is not a CDialog; in both cases the click posts nothing.
    if (auto* dialog = dynamic_cast<CDialog*>(m_pWndParent.data()))
        hWnd = dialog->GetSafeHwnd();
    if (hWnd)
        ::PostMessage(hWnd, WM_TASKBAR_NOTIFIER_CLICKED, m_bCallNotification ? 1 : 0, 0);
}

std::vector<BYTE> CTaskbarNotifier::Get24BitPixels(const QImage& image, int* pWidth, int* pHeight)
{
    std::vector<BYTE> pixels;
    // A null image leaves *pWidth and *pHeight untouched, so callers set them beforehand.
    if (image.isNull())
        return pixels;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    pixels.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
    {
        // QImage pads its rows to 4 bytes (3 pixels take 12, not 9), so each row is fetched by
        // itself; the result is packed without padding, as GenerateRegion's index expects.
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < width; ++x)
        {
            pixels.push_back(line[3 * x + 2]);
            pixels.push_back(line[3 * x + 1]);
            pixels.push_back(line[3 * x]);
        }
    }
    if (pWidth)
        *pWidth = width;
    if (pHeight)
        *pHeight = height;
    return pixels;
}

QRegion CTaskbarNotifier::GenerateRegion(const QImage& image, short red, short green, short blue)
{
    int width = 0;
    int height = 0;
    const std::vector<BYTE> pixels = Get24BitPixels(image, &width, &height);
    if (pixels.empty())
        return QRegion();
    // The whole picture without the runs of pixels of exactly the colour.
    QRegion region(0, 0, width, height);
    for (int y = 0; y < height; ++y)
    {
        int x = 0;
        while (x < width)
        {
            auto isKey = [&](int px) {
                const BYTE* p = &pixels[(static_cast<size_t>(y) * width + px) * 3];
                return p[2] == red && p[1] == green && p[0] == blue;
            };
            if (!isKey(x))
            {
                ++x;
                continue;
            }
            // A run is cut out as one strip a pixel high: key pixels at 4 to 6 end with x at 7 and
            // remove 3 pixels from 4.
            const int start = x;
            while (x < width && isKey(x))
                ++x;
            region -= QRegion(start, y, x - start, 1);
        }
    }
    return region;
}
