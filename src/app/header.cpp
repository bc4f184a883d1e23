#include "app/header.h"

#include <QEvent>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include "app/contrast.h"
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

// The note in the placeholder's grey, made as dark (or, in a dark appearance, as light) as a
// contrast of 4.5:1 with the window's background needs: some styles' grey is fainter.
class NoteLabel : public QLabel {
public:
    explicit NoteLabel(const QString& text) : QLabel(text) { follow(); }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        // Our own setPalette comes back here once; then nothing changes, and it ends.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            follow();
        }
    }

private:
    void follow()
    {
        // The placeholder and window roles are never set here: they are the parent's.
        QPalette p = palette();
        bool changed = false;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor colour = readableOn(p.color(group, QPalette::PlaceholderText),
                                             p.color(group, QPalette::Window));
            if (p.color(group, QPalette::WindowText) != colour) {
                p.setColor(group, QPalette::WindowText, colour);
                changed = true;
            }
        }
        if (changed) {
            setPalette(p);
        }
    }
};

QWidget* makeSpacer(int height, QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setFixedHeight(height);
    return spacer;
}

}  // namespace

QIcon appIcon()
{
    // Decoded here, as QIcon::addFile would load every image plugin just to learn the format;
    // once, as the application and the compact header both ask (on the UI thread).
    static const QIcon icon = [] {
        QIcon made;
        for (const int size : {16, 32, 64}) {
            made.addPixmap(
                QPixmap::fromImage(readOwnPng(QStringLiteral(":/icon-%1.png").arg(size))));
        }
        return made;
    }();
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
    auto* label = new NoteLabel(infoText);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QWidget* makeCompactHeader(const QString& titleText, const QString& dropText)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("compactHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("compactIcon"));
    const int side = QFontInfo(header->font()).pixelSize() * 2;
    icon->setFixedSize(side, side);
    // The 64-pixel icon, halved once or drawn as it is on a Retina screen: never blurred.
    icon->setPixmap(appIcon().pixmap(QSize(side, side), icon->devicePixelRatioF()));
    QLabel* title = makeTextLine(titleText, true, header);
    title->setObjectName(QStringLiteral("compactTitle"));
    QLabel* drop = makeTextLine(dropText, false, header);
    drop->setObjectName(QStringLiteral("compactDropLabel"));
    drop->setForegroundRole(QPalette::Link);
    row->addWidget(icon);
    row->addWidget(title);
    row->addWidget(drop);
    return header;
}

}  // namespace velkin::app
