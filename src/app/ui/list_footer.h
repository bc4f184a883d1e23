#pragma once

#include <QWidget>

#include "app/results/hits_model.h"
#include "app/results/hits_sort.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace velkin::app {

class ElidedLabel;

// The line below the results. At rest it tells how much is ticked ("12 of 15 selected,
// 1.2 GB"), while filtering how much shows ("3 of 15 shown"), and offers the order of the list
// (its filter field is made here and laid out by the window, in its toolbar); while a scan or a move runs it shows
// that job's progress with a Cancel button instead. Its texts shorten to the room they have:
// the footer never widens the window.
class ListFooter : public QWidget {
    Q_OBJECT

public:
    explicit ListFooter(QWidget* parent = nullptr);

    void showTotals(const HitsModel::Totals& totals);
    // The progress page. With `total` > 0 the bar shows `done` of `total`, otherwise it only
    // says that work is going on.
    void showProgress(const QString& text, qint64 done = 0, qint64 total = 0);
    void showRest();
    // "`shown` of `all` shown" while the filter has text; nothing otherwise.
    void showShownCount(qint64 shown, qint64 all);
    void setCancelEnabled(bool enabled);
    // Shows the filter field and gives it the keyboard, with its text selected.
    void focusFilter();
    QLineEdit* filterField() const { return filter_; }
    // The progress line's whole text, also where it is shortened on screen.
    QString progressText() const;

signals:
    void cancelRequested();
    void sortKeyChanged(velkin::app::SortKey key);
    void filterChanged(const QString& text);

private:
    QStackedWidget* pages_;
    QWidget* rest_;
    QWidget* busy_;
    ElidedLabel* totals_;
    QLabel* shown_;
    QLineEdit* filter_;
    QLabel* sortLabel_;
    QComboBox* sort_;
    QProgressBar* bar_;
    ElidedLabel* status_;
    QPushButton* cancel_;
};

// "12 of 15 selected, 1.2 GB"; "0 of 15 selected" when nothing is ticked; empty for no rows.
QString totalsText(const HitsModel::Totals& totals);
// 1234567 as "1,234,567": the program's texts are English whatever the locale.
QString groupedNumber(qint64 n);

}  // namespace velkin::app
