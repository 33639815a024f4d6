#include "TrayIcons.h"

#include <QFile>
#include <QString>

// The resources are in this static library: they are registered once, before the first use.
static void EnsureTrayResources()
{
    static const bool registered = []
    {
        Q_INIT_RESOURCE(tray_artwork);
        return true;
    }();
    (void)registered;
}

QIcon LoadTrayIcon(int iconRes)
{
    EnsureTrayResources();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
    {
        QString path = QString(":/tray/icon-%1-%2.png").arg(iconRes).arg(size);
        if (QFile::exists(path))
            icon.addFile(path, QSize(size, size));
    }
    return icon;
}

QPixmap LoadTrayPicture(int pictureRes)
{
    EnsureTrayResources();
    return QPixmap(QString(":/tray/about-%1.png").arg(pictureRes));
}
