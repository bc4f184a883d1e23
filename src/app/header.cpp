#include "app/header.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include "app/own_image.h"

namespace velkin::app {

namespace {

constexpr int kIconSize = 140;

QLabel* makeTextLine(const QString& text, bool bold, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLabel* makeWrappedLabel(const QString& text, bool bold, QPalette::ColorRole colour)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    // A role, not a copied colour: a live change of appearance repaints it from the palette.
    label->setForegroundRole(colour);
    return label;
}

QWidget* makeSpacer(int height, QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setFixedHeight(height);
    return spacer;
}

}  // namespace

QIcon appIcon()
{
    // Decoded here, as QIcon::addFile would load every image plugin just to learn the format.
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        icon.addPixmap(QPixmap::fromImage(readOwnPng(QStringLiteral(":/icon-%1.png").arg(size))));
    }
    return icon;
}

QPixmap headerImage(qreal devicePixelRatio)
{
    const bool doubled = devicePixelRatio > 1.0;
    QPixmap pixmap = QPixmap::fromImage(
        readOwnPng(doubled ? QStringLiteral(":/header@2x.png") : QStringLiteral(":/header.png")));
    pixmap.setDevicePixelRatio(doubled ? 2.0 : 1.0);
    return pixmap;
}

QWidget* makeHeader(const QString& titleText)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));

    // The spacers follow the text size as it is now; later font changes resize only the text.
    const int t = QFontInfo(header->font()).pixelSize();

    auto* text = new QWidget(header);
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    QLabel* family = makeTextLine(QStringLiteral("· The Quillmoor Tools ·"), false, text);
    family->setObjectName(QStringLiteral("familyLine"));
    QLabel* title = makeTextLine(titleText, true, text);
    title->setObjectName(QStringLiteral("titleLine"));
    textLayout->addWidget(family);
    textLayout->addWidget(title);

    auto* image = new QLabel(header);
    image->setObjectName(QStringLiteral("headerIcon"));
    image->setFixedSize(kIconSize, kIconSize);
    image->setPixmap(headerImage(image->devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);

    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(makeSpacer(2 * t, header));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addWidget(makeSpacer(t, header));
    return header;
}

QLabel* makeDropLabel(const QString& dropText)
{
    return makeWrappedLabel(dropText, true, QPalette::Link);
}

QLabel* makeInfoLabel(const QString& infoText)
{
    return makeWrappedLabel(infoText, false, QPalette::PlaceholderText);
}

}  // namespace velkin::app
