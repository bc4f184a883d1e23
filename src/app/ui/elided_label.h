#pragma once

#include <QLabel>

namespace velkin::app {

// A one-line label that shortens its text to the width it is given instead of asking for the
// text's width: a long text never widens the window. The whole text stays in text() and in
// its accessible name.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
    Qt::TextElideMode mode_ = Qt::ElideRight;
};

}  // namespace velkin::app
