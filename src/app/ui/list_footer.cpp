#include "app/ui/list_footer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "app/ui/elided_label.h"
#include "core/format.h"

namespace velkin::app {

QString groupedNumber(qint64 n)
{
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(','));
    }
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString totalsText(const HitsModel::Totals& totals)
{
    if (totals.rows == 0) {
        return {};
    }
    QString text = QStringLiteral("%1 of %2 selected")
                       .arg(groupedNumber(totals.ticked), groupedNumber(totals.rows));
    if (totals.ticked > 0) {
        text += QStringLiteral(", ") + QString::fromStdString(formatBytes(totals.tickedBytes));
    }
    return text;
}

ListFooter::ListFooter(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("listFooter"));

    totals_ = new ElidedLabel;
    totals_->setObjectName(QStringLiteral("totalsLabel"));
    shown_ = new QLabel;
    shown_->setObjectName(QStringLiteral("shownCount"));
    shown_->setTextFormat(Qt::PlainText);
    shown_->hide();
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("filterField"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setAccessibleName(QStringLiteral("Filter results"));
    filter_->setAccessibleDescription(
        QStringLiteral("Shows only the items whose path, name, kind or app contains the text"));
    filter_->setMaximumWidth(220);
    // The clear button comes with the first text: its icon would load every image plugin Qt
    // has at start-up, and an empty field has nothing to clear.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty() && !filter_->isClearButtonEnabled()) {
            filter_->setClearButtonEnabled(true);
        }
    });
    connect(filter_, &QLineEdit::textChanged, this, &ListFooter::filterChanged);
    sortLabel_ = new QLabel(QStringLiteral("Sort by:"));
    sort_ = new QComboBox;
    sort_->setObjectName(QStringLiteral("sortBox"));
    // Sized to its names as it first shows (Qt's default), which measures them as this would:
    // setting AdjustToContents builds the popup list, which waits for the first results.
    sort_->addItems(sortKeyNames());
    sortLabel_->setBuddy(sort_);
    // With nothing listed there is nothing to order: the menu steps aside, keeping its room so
    // the window does not shift when results come.
    sort_->setAccessibleName(QStringLiteral("Sort by"));
    for (QWidget* w : {static_cast<QWidget*>(filter_), static_cast<QWidget*>(sortLabel_),
                       static_cast<QWidget*>(sort_)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        w->setVisible(false);
    }
    connect(sort_, &QComboBox::currentIndexChanged, this,
            [this](int index) { emit sortKeyChanged(static_cast<SortKey>(index)); });

    rest_ = new QWidget;
    auto* restRow = new QHBoxLayout(rest_);
    restRow->setContentsMargins(0, 0, 0, 0);
    restRow->addWidget(totals_, 1);
    restRow->addWidget(shown_);
    restRow->addWidget(sortLabel_);
    restRow->addWidget(sort_);

    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setTextVisible(false);
    bar_->setFixedWidth(160);
    bar_->setAccessibleName(QStringLiteral("Progress"));
    status_ = new ElidedLabel;
    status_->setObjectName(QStringLiteral("progressLabel"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setAutoDefault(false);
    cancel_->setToolTip(QStringLiteral("Stop (Esc)"));
    connect(cancel_, &QPushButton::clicked, this, &ListFooter::cancelRequested);

    busy_ = new QWidget;
    auto* busyRow = new QHBoxLayout(busy_);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->addWidget(bar_);
    busyRow->addWidget(status_, 1);
    busyRow->addWidget(cancel_);

    pages_ = new QStackedWidget;
    pages_->addWidget(rest_);
    pages_->addWidget(busy_);
    // Both pages take the height of the taller one, so the window does not jump between them.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
}

void ListFooter::showTotals(const HitsModel::Totals& totals)
{
    totals_->setFullText(totalsText(totals));
    // A filter that hides everything must stay, so that it can be cleared.
    filter_->setVisible(totals.rows > 0 || !filter_->text().isEmpty());
    sortLabel_->setVisible(totals.rows > 0);
    if (totals.rows > 0) {
        sort_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    sort_->setVisible(totals.rows > 0);
}

void ListFooter::showProgress(const QString& text, qint64 done, qint64 total)
{
    if (total > 0) {
        // QProgressBar counts in int; a percentage is all the bar needs.
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(done * 1000 / total));
    } else {
        bar_->setRange(0, 0);
    }
    status_->setFullText(text);
    pages_->setCurrentWidget(busy_);
}

void ListFooter::showShownCount(qint64 shown, qint64 all)
{
    if (filter_->text().trimmed().isEmpty()) {
        shown_->hide();
        return;
    }
    shown_->setText(
        QStringLiteral("%1 of %2 shown").arg(groupedNumber(shown), groupedNumber(all)));
    shown_->show();
}

void ListFooter::showRest()
{
    pages_->setCurrentWidget(rest_);
}

void ListFooter::focusFilter()
{
    filter_->setVisible(true);
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
}

QString ListFooter::progressText() const
{
    return status_->fullText();
}

void ListFooter::setCancelEnabled(bool enabled)
{
    cancel_->setEnabled(enabled);
}

}  // namespace velkin::app
