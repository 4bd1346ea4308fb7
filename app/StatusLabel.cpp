#include "app/StatusLabel.h"

#include <QPainter>
#include <QStyle>

StatusLabel::StatusLabel(const QString& line, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The window's width is the user's: a long line is cut, not made room for.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    setLine(line);
}

void StatusLabel::setLine(const QString& line)
{
    setText(line);
    updateToolTip();
}

QRect StatusLabel::textArea() const
{
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int inset = indent();
    // As QLabel does: a framed label without an indent of its own is set in by half an "x".
    if (inset < 0)
        inset = frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    return area.adjusted(inset, 0, -inset, 0);
}

QString StatusLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, textArea().width());
}

QSize StatusLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void StatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textArea(),
                          int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

void StatusLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void StatusLabel::updateToolTip()
{
    const QString whole = text();
    setToolTip(shownText() == whole ? QString() : whole);
}
