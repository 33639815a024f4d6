/*
 * Init builds the splash window and Show centres and paints it; Show does nothing until Init has
 * run.
 */
#include "Splash.h"

#include "ConsoleLook.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

SPLASH::~SPLASH()
{
    delete m_pWindow;
}

void SPLASH::Init(QWidget* owner)
{
    m_pOwner = owner;
    // The window has no Qt parent, so this class deletes it, also when Init runs again.
    delete m_pWindow;
    m_pWindow = new QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    // The splash never takes the keyboard from the window behind it.
    m_pWindow->setAttribute(Qt::WA_ShowWithoutActivating);
    m_pWindow->setObjectName("Splash");
    m_pWindow->setPixmap(ConsoleLook::Bitmap(1039));
    m_pWindow->adjustSize();
    m_bShown = false;
}

void SPLASH::Show()
{
    if (!m_pWindow)
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen)
    {
        QRect desktop = screen->availableGeometry();
        m_pWindow->move(desktop.center().x() - m_pWindow->width() / 2,
                        desktop.center().y() - m_pWindow->height() / 2);
    }
    m_pWindow->show();
    // Paints at once instead of waiting for the event loop.
    m_pWindow->repaint();
    m_bShown = true;
}
