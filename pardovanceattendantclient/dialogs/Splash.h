// The start-up splash window: the console's picture, centred on the desktop.
#pragma once

class QLabel;
class QWidget;

class SPLASH
{
public:
    SPLASH() = default;
    virtual ~SPLASH();
    SPLASH(const SPLASH&) = delete;
    SPLASH& operator=(const SPLASH&) = delete;

    void Init(QWidget* owner);
    void Show();
    bool IsShown() const { return m_bShown; }
    QLabel* GetWindow() const { return m_pWindow; }

private:
    bool m_bShown = false;
    QWidget* m_pOwner = nullptr;
    QLabel* m_pWindow = nullptr;
};
