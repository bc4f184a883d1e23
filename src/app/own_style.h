#pragma once

#include <QProxyStyle>

namespace velkin::app {

// The platform's style, but for the menu bar's and toolbars' extension arrows, whose images
// (Qt's own PNGs) it decodes with readOwnPng: through QIcon::addFile they would have Qt's
// image reader load every image-format plugin installed at start-up, before the first frame.
class OwnIconsStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace velkin::app
