// The window's status line: a label that never asks the window for more width than it is
// given. A line wider than the label is drawn cut, ending in an ellipsis; text() keeps the
// whole line, and so does the tool tip while the line is cut. The text is plain.
#pragma once

#include <QLabel>

class StatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLabel(const QString& line, QWidget* parent = nullptr);

    /// The whole line; it is shown cut to the label's width.
    void setLine(const QString& line);
    /// The line as drawn: whole, or its start and an ellipsis.
    QString shownText() const;
    /// As high as the line, and as narrow as the layout makes it.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Where the text is drawn: the contents less the margin and the indent.
    QRect textArea() const;
    void updateToolTip();
};
