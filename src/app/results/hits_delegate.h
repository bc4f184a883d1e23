#pragma once

#include <QRect>
#include <QStyledItemDelegate>

namespace velkin::app {

// Where the parts of one results row go: columns of 32, `kindWidth` (kindColumnWidth of the
// list's font) and 80 units for the tick box, the kind and the size, and the rest (never
// negative) for the name above the path.
struct HitsRowColumns {
    QRect check;
    QRect kind;
    QRect size;
    QRect info;
};
HitsRowColumns hitsRowLayout(const QRect& row, int kindWidth = 120);

inline constexpr int kHitsRowMinHeight = 22;

// Paints a results row from HitsModel's roles: tick box, kind, size (right-aligned), the bold
// name and the path in the link colour, elided in the middle to the room it has. An app's
// header row (GroupedRows) shows its tick, icon, name and version, its items and their size. A click on the tick box's column toggles it; a click
// anywhere in the path's area, also right of its text, asks to reveal the item.
class HitsDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The area of a row (given as `option.rect`) whose click reveals the item.
    static QRect pathArea(const QStyleOptionViewItem& option);

signals:
    // The full path of the clicked row, never the shortened text.
    void revealRequested(const QString& path);

protected:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index, const QColor& textColour) const;
    // The ring around the current row while the list has the keyboard.
    void paintFocusRow(QPainter* painter, const QStyleOptionViewItem& option) const;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

}  // namespace velkin::app
