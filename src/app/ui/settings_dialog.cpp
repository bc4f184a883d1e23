/*
 * Shows the excluded apps and items in one list and takes the selected ones out again. shown_ is
 * the copy the list was built from, and an entry refers to it by index, so fill replaces the two
 * together. A removal goes through the change callback, and what comes of it, new contents or an
 * error, returns through fill. The constructor ends with the same call, so opening and refreshing
 * share one path.
 */
#include "app/ui/settings_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/results/hits_model.h"

namespace velkin::app {

namespace {

// Which list an entry of the view stands for, and where in it.
constexpr int kAppRole = Qt::UserRole + 1;  // true for an app
// Counted from 0 in each vector, so it means nothing without kAppRole: two apps and one item give
// (true, 0), (true, 1) and (false, 0).
constexpr int kIndexRole = Qt::UserRole + 2;

}  // namespace

SettingsDialog::SettingsDialog(const Exclusions& shown, const Error& problem, Change change,
                               QWidget* parent)
    : QDialog(parent), change_(std::move(change))
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* heading = new QLabel(QStringLiteral("Never listed"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* intro = new QLabel(QStringLiteral(
        "No scan lists these items or anything of these apps. Remove one to have the next scan "
        "list it again."));
    intro->setWordWrap(true);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("neverListed"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAccessibleName(QStringLiteral("Never listed"));
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("settingsNote"));
    note_->setWordWrap(true);
    // The note can show an error's message, which as plain text appears literally instead of being
    // read as markup.
    note_->setTextFormat(Qt::PlainText);
    remove_ = new QPushButton(QStringLiteral("Remove"));
    remove_->setObjectName(QStringLiteral("removeNeverListed"));
    // Push buttons in a dialog are auto-default, so with the focus here Return would remove
    // entries instead of pressing Done.
    remove_->setAutoDefault(false);
    connect(remove_, &QPushButton::clicked, this, &SettingsDialog::removeSelected);
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!list_->selectedItems().isEmpty()); });
    // Below the list at its left, where a Mac list keeps the button that takes from it.
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(remove_);
    listButtons->addStretch(1);
    auto* buttons = new QDialogButtonBox;
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("settingsDone"));
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(intro);
    layout->addWidget(list_, 1);
    layout->addLayout(listButtons);
    layout->addWidget(note_);
    layout->addWidget(buttons);
    resize(520, 360);
    // Has to come last, because it writes to the list, the note and the button made above.
    fill(shown, problem);
}

void SettingsDialog::fill(const Exclusions& exclusions, const Error& problem)
{
    shown_ = exclusions;
    list_->clear();
    const std::string home = homeFolder();
    for (size_t i = 0; i < shown_.apps.size(); ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("App: ") +
                                         QString::fromStdString(shown_.apps[i]));
        item->setData(kAppRole, true);
        item->setData(kIndexRole, static_cast<qulonglong>(i));
        list_->addItem(item);
    }
    for (size_t i = 0; i < shown_.items.size(); ++i) {
        auto* item = new QListWidgetItem(tildePath(shown_.items[i], home));
        item->setToolTip(QString::fromStdString(shown_.items[i]));
        item->setData(kAppRole, false);
        item->setData(kIndexRole, static_cast<qulonglong>(i));
        list_->addItem(item);
    }
    // A problem takes the note even when the list is empty, so an error is not passed off as
    // nothing being excluded.
    if (problem) {
        note_->setText(QString::fromStdString(problem.message()));
    } else if (list_->count() == 0) {
        note_->setText(QStringLiteral("Nothing is kept off the list. Choose \u201cNever List "
                                      "This Item\u201d or \u201cNever List This App\u201d in "
                                      "the list\u2019s context menu."));
    } else {
        note_->clear();
    }
    // The entries are new and none is selected, so the button stays off until the next selection.
    remove_->setEnabled(false);
}

void SettingsDialog::removeSelected()
{
    // The strings are copied out because the change edits an Exclusions of its own, where the same
    // index may stand for another entry.
    std::vector<std::string> items;
    std::vector<std::string> apps;
    for (const QListWidgetItem* item : list_->selectedItems()) {
        const auto i = static_cast<size_t>(item->data(kIndexRole).toULongLong());
        if (item->data(kAppRole).toBool()) {
            apps.push_back(shown_.apps[i]);
        } else {
            items.push_back(shown_.items[i]);
        }
    }
    // With nothing selected the change is not called at all.
    if (items.empty() && apps.empty()) {
        return;
    }
    Exclusions now;
    // The callback captures locals by reference and `now` is read right afterwards, so change_ has
    // to run it before returning. A selected entry that is no longer in `ex` does no harm:
    // erase_if just finds nothing to erase.
    const Error err = change_([&](Exclusions& ex) {
        std::erase_if(ex.items, [&](const std::string& p) {
            return std::find(items.begin(), items.end(), p) != items.end();
        });
        std::erase_if(ex.apps, [&](const std::string& a) {
            return std::find(apps.begin(), apps.end(), a) != apps.end();
        });
        now = ex;
    });
    // On an error the entries stay as they were, with the reason in the note. Otherwise the list
    // shows all that `ex` held after the removal, which may differ from the earlier copy in more
    // than the removed entries.
    fill(err ? Exclusions(shown_) : now, err);
}

}  // namespace velkin::app
