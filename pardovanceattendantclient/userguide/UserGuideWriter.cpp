// Writes the console's user guide as a PDF document from its HTML text at build time.
//
//   UserGuideWriter <guide.html> <output.pdf>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    // Qt needs the application object before fonts are used, and laying out the document uses
    // them.
    QGuiApplication app(argc, argv);
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: UserGuideWriter <guide.html> <output.pdf>\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly))
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument document;
    // The guide is read as UTF-8, while the two paths are decoded in the local 8-bit encoding.
    document.setHtml(QString::fromUtf8(source.readAll()));
    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setTitle("Halvendrix Console User Guide");
    writer.setCreator("Halvendrix Console");
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QFont font = document.defaultFont();
    // Applies to text for which the HTML sets no size of its own.
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    // The document has no page size set, so print breaks it into pages of the writer's A4 size.
    document.print(&writer);
    return 0;
}
