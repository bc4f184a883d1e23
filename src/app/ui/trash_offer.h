#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace velkin::app {

// The bar above the list that offers, without a dialog, what an app just removed left:
// "Spotify was moved to the Trash. Remove what it left? 7 items, 286 MB" with "Show" and
// "Not now". Hidden until offer(); either button hides it again.
class TrashOffer : public QFrame {
    Q_OBJECT

public:
    explicit TrashOffer(QWidget* parent = nullptr);

    void offer(const QString& text);
    QString text() const;

signals:
    void showRequested();
    void dismissed();

private:
    QLabel* text_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* notNow_ = nullptr;
};

// "Spotify was moved to the Trash. Remove what it left? 7 items, 286 MB"; for an app found in
// no Trash, "Spotify was removed. …".
QString trashOfferText(const QString& name, bool inTrash, qint64 items, qint64 bytes);

}  // namespace velkin::app
