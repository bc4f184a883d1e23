#include "app/results/hits_delegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/results/kind_words.h"

namespace velkin::app {

namespace {

constexpr int kCheckWidth = 32;
constexpr int kSizeWidth = 80;
constexpr int kPadding = 3;      // above the name and below the path
constexpr int kLineSpacing = 4;  // between name and path
constexpr int kTextInset = 4;    // keeps the kind and size texts off the column edges
constexpr int kHeaderIcon = 32;  // an app's icon in its header row

// A QFont carries its size in points or in pixels; pointSizeF() is -1 when it was set in pixels,
// so that case shrinks the pixel size instead. The floor of 1 matters because Qt refuses sizes of
// zero or less: a 13 point font less 2 gives 11, a 2 point font less 2 gives 1.
QFont shrunk(QFont font, int by)
{
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() - by));
    } else {
        font.setPixelSize(std::max(1, font.pixelSize() - by));
    }
    return font;
}

// Heights and elision are measured with this font as well as drawn with it, so a change here also
// moves the path line and the row height.
QFont nameFont(const QFont& base)
{
    QFont font = shrunk(base, 1);
    font.setBold(true);
    return font;
}

QFont pathFont(const QFont& base)
{
    return shrunk(base, 2);
}

struct InfoLines {
    QRect name;
    QRect path;
};

InfoLines infoLines(const QStyleOptionViewItem& option)
{
    const QRect info = hitsRowLayout(option.rect, kindColumnWidth(option.font)).info;
    const int nameHeight = QFontMetrics(nameFont(option.font)).height();
    const int pathHeight = QFontMetrics(pathFont(option.font)).height() + 2;
    const QRect name(info.left(), info.top() + kPadding, info.width(), nameHeight);
    // The path's area runs to the row's bottom edge, so a click just below the text counts.
    const int pathTop = name.bottom() + 1 + kLineSpacing;
    const QRect path(info.left(), pathTop, info.width(),
                     std::max(pathHeight, info.bottom() + 1 - pathTop));
    return {name, path};
}

// For an app whose bundle has no icon we can read, or that is gone: a plain app, a grey tile
// with a window on it. Nothing on it may read as an action ("+" read as "add").
QImage fallbackIcon()
{
    static const QImage icon = [] {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient tile(0, 6, 0, 58);
        tile.setColorAt(0, QColor(196, 198, 206));
        tile.setColorAt(1, QColor(150, 153, 163));
        p.setPen(QPen(QColor(118, 120, 130), 2));
        p.setBrush(tile);
        p.drawRoundedRect(QRectF(6, 6, 52, 52), 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 250, 252));
        p.drawRoundedRect(QRectF(15, 18, 34, 28), 4, 4);
        p.setBrush(QColor(112, 116, 128));
        p.drawRoundedRect(QRectF(15, 18, 34, 7), 3, 3);
        p.drawRect(QRectF(15, 22, 34, 3));
        p.setBrush(QColor(250, 250, 252));
        for (int i = 0; i < 3; ++i) {
            p.drawEllipse(QPointF(19.5 + 4.5 * i, 21.5), 1.4, 1.4);
        }
        return image;
    }();
    return icon;
}

// Only a full tick is cleared. An app's header that is partly ticked therefore becomes fully
// ticked first, and a second toggle clears it. The result is setData's, so a refused tick is
// reported as an event not handled.
bool toggle(QAbstractItemModel* model, const QModelIndex& index)
{
    const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

}  // namespace

HitsRowColumns hitsRowLayout(const QRect& row, int kindWidth)
{
    const int x = row.left();
    const int y = row.top();
    const int h = row.height();
    const int fixed = kCheckWidth + kindWidth + kSizeWidth;
    return {
        QRect(x, y, kCheckWidth, h),
        QRect(x + kCheckWidth, y, kindWidth, h),
        QRect(x + kCheckWidth + kindWidth, y, kSizeWidth, h),
        QRect(x + fixed, y, std::max(0, row.width() - fixed), h),
    };
}

QRect HitsDelegate::pathArea(const QStyleOptionViewItem& option)
{
    return infoLines(option).path;
}

QSize HitsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int nameHeight = QFontMetrics(nameFont(option.font)).height();
    const int pathHeight = QFontMetrics(pathFont(option.font)).height() + 2;
    const int height = kPadding + nameHeight + kLineSpacing + pathHeight + kPadding;
    // The name and path column asks for no width of its own: it is elided instead.
    return {kCheckWidth + kindColumnWidth(option.font) + kSizeWidth,
            std::max(kHitsRowMinHeight, height)};
}

void HitsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    painter->save();

    // Only the row's own background and highlight; the parts are drawn below.
    QStyleOptionViewItem panel = opt;
    panel.text.clear();
    panel.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const bool header = index.data(GroupedRows::IsHeaderRole).toBool();
    if (header && !opt.state.testFlag(QStyle::State_Selected)) {
        // An app's row stands apart from its items, as a section heading does.
        painter->fillRect(opt.rect, opt.palette.brush(QPalette::AlternateBase));
    }
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const HitsRowColumns cols = hitsRowLayout(opt.rect, kindColumnWidth(opt.font));
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group =
        opt.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QColor textColour =
        opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor linkColour = selected ? textColour : opt.palette.color(group, QPalette::Link);

    // Tick box, centred in its column.
    QStyleOptionViewItem check = opt;
    check.state &= ~QStyle::State_HasFocus;
    if (!index.flags().testFlag(Qt::ItemIsUserCheckable)) {
        check.state &= ~QStyle::State_Enabled;  // locked while a move runs
    }
    switch (index.data(Qt::CheckStateRole).value<Qt::CheckState>()) {
        case Qt::Checked:
            check.state |= QStyle::State_On;
            break;
        case Qt::PartiallyChecked:
            check.state |= QStyle::State_NoChange;
            break;
        case Qt::Unchecked:
            check.state |= QStyle::State_Off;
            break;
    }
    const int indicatorW = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, widget);
    const int indicatorH = style->pixelMetric(QStyle::PM_IndicatorHeight, &opt, widget);
    check.rect = QStyle::alignedRect(opt.direction, Qt::AlignCenter, QSize(indicatorW, indicatorH),
                                     cols.check);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);

    if (header) {
        paintHeader(painter, opt, index, textColour);
        paintFocusRow(painter, opt);
        painter->restore();
        return;
    }

    painter->setFont(opt.font);
    painter->setPen(textColour);
    const QFontMetrics fm(opt.font);
    const auto drawCell = [&](const QRect& cell, const QString& text, Qt::Alignment align) {
        const QRect r = cell.adjusted(kTextInset, 0, -kTextInset, 0);
        painter->drawText(r, align | Qt::AlignVCenter,
                          fm.elidedText(text, Qt::ElideRight, r.width()));
    };
    drawCell(cols.kind, index.data(HitsModel::KindTextRole).toString(), Qt::AlignLeft);
    // Sizes line up on their last digit, as Finder has them.
    drawCell(cols.size, index.data(HitsModel::SizeTextRole).toString(), Qt::AlignRight);

    const InfoLines lines = infoLines(opt);
    QRect nameRect = lines.name;
    // A removed app's row says why beside its name: at most half the line, the name the rest.
    if (const QString note = index.data(HitsModel::NoteRole).toString(); !note.isEmpty()) {
        const QFont pf = pathFont(opt.font);
        const QFontMetrics nm(pf);
        // A little slack: elision rounds, and a note that fits is never cut.
        const int width = std::min(nm.horizontalAdvance(note) + 4, lines.name.width() / 2);
        const QRect noteRect(lines.name.right() + 1 - width, lines.name.top(), width,
                             lines.name.height());
        painter->setFont(pf);
        // Softer than the name, and still 4.5:1 against the row in light and dark palettes.
        QColor dim = textColour;
        if (!selected) {
            const QColor base = opt.palette.color(group, QPalette::Base);
            dim = QColor::fromRgbF(0.6f * textColour.redF() + 0.4f * base.redF(),
                                   0.6f * textColour.greenF() + 0.4f * base.greenF(),
                                   0.6f * textColour.blueF() + 0.4f * base.blueF());
        }
        painter->setPen(dim);
        painter->drawText(noteRect, Qt::AlignRight | Qt::AlignVCenter,
                          nm.elidedText(note, Qt::ElideRight, width));
        painter->setPen(textColour);
        nameRect.setRight(noteRect.left() - 2 * kTextInset);
    }
    const QFont nf = nameFont(opt.font);
    painter->setFont(nf);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nf).elidedText(index.data(HitsModel::NameRole).toString(),
                                                  Qt::ElideRight, nameRect.width()));
    const QFont pf = pathFont(opt.font);
    painter->setFont(pf);
    painter->setPen(linkColour);
    const QRect pathText(lines.path.left(), lines.path.top(), lines.path.width(),
                         QFontMetrics(pf).height() + 2);
    painter->drawText(pathText, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(pf).elidedText(index.data(HitsModel::DisplayPathRole).toString(),
                                                  Qt::ElideMiddle, pathText.width()));

    // A hairline between rows.
    QColor line = opt.palette.color(QPalette::Mid);
    line.setAlpha(90);
    painter->setPen(line);
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());

    paintFocusRow(painter, opt);
    painter->restore();
}

void HitsDelegate::paintFocusRow(QPainter* painter, const QStyleOptionViewItem& opt) const
{
    // The keyboard's row, ticked with Space: a ring in the accent colour, drawn over a
    // highlighted row too (where it takes the highlighted text's colour), since the styles'
    // own dotted focus frame is barely seen.
    if (!opt.state.testFlag(QStyle::State_HasFocus)) {
        return;
    }
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    QPen pen(opt.palette.color(QPalette::Normal,
                               selected ? QPalette::HighlightedText : QPalette::Highlight));
    pen.setWidth(2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(opt.rect).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    painter->restore();
}

void HitsDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& opt,
                               const QModelIndex& index, const QColor& textColour) const
{
    const HitsRowColumns cols = hitsRowLayout(opt.rect, kindColumnWidth(opt.font));
    // The app's icon in the kind column, its name and version above its items and their size.
    const QRect iconRect(cols.kind.left() + kTextInset,
                         opt.rect.top() + (opt.rect.height() - kHeaderIcon) / 2, kHeaderIcon,
                         kHeaderIcon);
    QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    if (icon.isNull()) {
        icon = fallbackIcon();
    }
    // The icon comes for a Retina screen; elsewhere halved by averaging, which stays sharp
    // where drawing it into the smaller square would not.
    const int pixels = qRound(kHeaderIcon * painter->device()->devicePixelRatioF());
    if (icon.width() > pixels) {
        icon = icon.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(iconRect, icon);

    const QRect text(iconRect.right() + 1 + 2 * kTextInset, opt.rect.top(),
                     std::max(0, opt.rect.right() - iconRect.right() - 2 * kTextInset),
                     opt.rect.height());
    const InfoLines lines = infoLines(opt);
    const QRect first(text.left(), lines.name.top(), text.width(), lines.name.height());
    const QRect second(text.left(), lines.path.top(), text.width(),
                       QFontMetrics(pathFont(opt.font)).height() + 2);

    QString title = index.data(HitsModel::AppNameRole).toString();
    const QString version = index.data(GroupedRows::AppVersionRole).toString();
    if (!version.isEmpty()) {
        title += QStringLiteral("  ") + version;
    }
    const QFont nf = nameFont(opt.font);
    painter->setFont(nf);
    painter->setPen(textColour);
    painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nf).elidedText(title, Qt::ElideRight, first.width()));

    QString summary = index.data(GroupedRows::AppSummaryRole).toString();
    const QString warning = index.data(GroupedRows::AppWarningRole).toString();
    if (!warning.isEmpty()) {
        summary += QStringLiteral(" \u2014 ") + warning;
    }
    if (const QString origin = index.data(GroupedRows::AppOriginRole).toString();
        !origin.isEmpty()) {
        summary += QStringLiteral(", ") + origin;
    }
    const QFont pf = pathFont(opt.font);
    painter->setFont(pf);
    painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(pf).elidedText(summary, Qt::ElideRight, second.width()));
}

bool HitsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                               const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!index.isValid() || !(index.flags() & Qt::ItemIsUserCheckable)) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            const QPoint pos = mouse->position().toPoint();
            if (hitsRowLayout(option.rect, kindColumnWidth(option.font)).check.contains(pos)) {
                // Press and double click are taken too, so one click toggles exactly once.
                return event->type() == QEvent::MouseButtonRelease ? toggle(model, index) : true;
            }
            if (event->type() == QEvent::MouseButtonRelease && pathArea(option).contains(pos) &&
                !index.data(GroupedRows::IsHeaderRole).toBool()) {
                emit revealRequested(index.data(HitsModel::PathRole).toString());
                return true;
            }
            return false;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Select) {
                return toggle(model, index);
            }
            return false;
        }
        default:
            return false;
    }
}

}  // namespace velkin::app
