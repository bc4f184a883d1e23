#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/settings/exclusions.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace velkin::app {

// Settings…: what the user chose never to see listed, items by path and apps by identifier,
// each removable. Removing writes the settings file at once through `change`, which answers
// with what the file holds then (or why it could not be changed); the next scan lists what was
// removed again.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    using Change = std::function<Error(const std::function<void(Exclusions&)>&)>;

    SettingsDialog(const Exclusions& shown, const Error& problem, Change change,
                   QWidget* parent = nullptr);

    // Removes the selected entries.
    void removeSelected();

private:
    void fill(const Exclusions& exclusions, const Error& problem);

    Change change_;
    Exclusions shown_;
    QListWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* remove_ = nullptr;
};

}  // namespace velkin::app
