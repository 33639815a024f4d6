// The main window's look in the colour scheme the operator chose: the background stretched over
// the client area, the two panel frames painted over it, the pictures of the bitmap buttons and
// section labels, and the width of the extension state pictures.
#pragma once

#include <QPixmap>

#include <functional>

class CClientOptions;
class CLayoutEngine;
class CSiteDirectory;
class QPainter;
class QWidget;
struct CButtonImages;

class CMainWindowLook
{
public:
    // The window's controls by their ids (null for an unknown id).
    using ControlLookup = std::function<QWidget*(int id)>;

    CMainWindowLook(ControlLookup controls, const CClientOptions& options);

    // The colour option (0 blue and any value outside 1 ... 3, 1 gray, 2 green, 3 silver).
    int GetColorOption() const;
    // The scheme's pictures: the background, and those of the buttons and section labels.
    void LoadBackground();
    void LoadButtonsBitmaps();
    // The first pictures of the tab buttons and the command buttons; Hang Up starts disabled.
    void CreateBitmapButtons(bool threeTabs);
    // The menu bar button's picture shows whether the menu bar is shown.
    void LoadShowHideMenu(bool menuBarShown);
    // The images of a tab button, selected or not, in the layout.
    void LoadTabButtonBitmaps(int id, bool selected, bool threeTabs);
    // The four pictures of a bitmap button.
    void LoadBitmapButton(int id, const CButtonImages& images);
    // The width of the extension state pictures for the loaded extensions.
    static void SetIconWidth(const CSiteDirectory& directory);
    // Paints the client area: the scheme's background and the two panel frames where the layout
    // puts them.
    void PaintClientArea(QPainter& painter, const QWidget& area, const CLayoutEngine& layout,
                         bool linesShown) const;

private:
    void LoadSectionLabelBitmaps();

    ControlLookup m_controls;
    const CClientOptions& m_options;
    QPixmap m_background;
};
