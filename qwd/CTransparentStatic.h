// A static text that lets its parent's background show through; its text is plain text.
#pragma once

#include <QLabel>

class CTransparentStatic : public QLabel
{
public:
    explicit CTransparentStatic(QWidget* parent = nullptr) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
    }
};
