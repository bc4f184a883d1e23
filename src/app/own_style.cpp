#include "app/own_style.h"

#include <QPixmap>
#include <QWidget>

#include "app/own_image.h"

namespace velkin::app {

namespace {

QIcon ownIcon(const char* stem, std::initializer_list<int> sizes, bool mirrored = false)
{
    QIcon icon;
    for (const int size : sizes) {
        const QImage image = readOwnPng(
            QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                .arg(QLatin1String(stem))
                .arg(size));
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(mirrored ? image.mirrored(true, false) : image));
        }
    }
    return icon;
}

}  // namespace

QIcon OwnIconsStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                  const QWidget* widget) const
{
    QIcon icon;
    switch (which) {
        case SP_ToolBarHorizontalExtensionButton:
            icon = (widget != nullptr && widget->isRightToLeft())
                       ? ownIcon("toolbar-ext-h-rtl", {8, 16, 32})
                       : ownIcon("toolbar-ext-h", {8, 16, 32});
            break;
        case SP_ToolBarVerticalExtensionButton:
            icon = ownIcon("toolbar-ext-v", {5, 10, 20});
            break;
        case SP_LineEditClearButton:
            // A search field's clear button, built with the window: through Qt's reader its
            // icon would load every image plugin before the first frame.
            icon = ownIcon("cleartext", {16, 32}, widget != nullptr && widget->isRightToLeft());
            break;
        default:
            break;
    }
    // Where the images are not there (another Qt), the style's own.
    return icon.isNull() ? QProxyStyle::standardIcon(which, option, widget) : icon;
}

}  // namespace velkin::app
