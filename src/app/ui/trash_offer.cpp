/*
 * Builds the banner's widgets once, hidden, and changes only the label's text each time offer()
 * shows it. A click on either button hides the bar before its signal goes out, so a slot that
 * calls offer() again leaves it visible. The sentence itself comes from trashOfferText(), which
 * needs no widget.
 */
#include "app/ui/trash_offer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/results/grouped_rows.h"

namespace velkin::app {

TrashOffer::TrashOffer(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("trashOffer"));
    // A banner, as a notification stands apart from the window's own text.
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::AlternateBase);
    // Without this the background role has no effect and the parent's background shows through.
    setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Offer"));

    text_ = new QLabel;
    text_->setObjectName(QStringLiteral("trashOfferText"));
    // An app name holding markup characters is shown as written.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    show_ = new QPushButton(QStringLiteral("Show"));
    show_->setObjectName(QStringLiteral("trashOfferShowButton"));
    show_->setAutoDefault(false);
    show_->setToolTip(QStringLiteral("List what it left, to move it to the Trash"));
    notNow_ = new QPushButton(QStringLiteral("Not now"));
    notNow_->setObjectName(QStringLiteral("trashOfferNotNowButton"));
    notNow_->setAutoDefault(false);

    // The layout, set on this frame, takes the parentless label and buttons in as its children,
    // which the frame then deletes.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 6, 6);
    row->addWidget(text_, 1);
    row->addWidget(notNow_);
    row->addWidget(show_);
    connect(show_, &QPushButton::clicked, this, [this] {
        hide();
        emit showRequested();
    });
    connect(notNow_, &QPushButton::clicked, this, [this] {
        hide();
        emit dismissed();
    });
    hide();
}

void TrashOffer::offer(const QString& text)
{
    text_->setText(text);
    show();
}

QString TrashOffer::text() const
{
    return text_->text();
}

QString trashOfferText(const QString& name, bool inTrash, qint64 items, qint64 bytes)
{
    return (inTrash ? QStringLiteral("%1 was moved to the Trash.")
                    : QStringLiteral("%1 was removed."))
               .arg(name) +
           QStringLiteral(" Remove what it left? ") + itemsAndSize(items, bytes);
}

}  // namespace velkin::app
