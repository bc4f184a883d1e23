#include "app/results/primary_button.h"

#include <QGuiApplication>
#include <QEvent>
#include <QPushButton>

namespace velkin::app {

namespace {

// Colours only for the enabled groups: the disabled group stays the palette's own.
void applyPrimary(QPushButton* button)
{
    // What the button would have without our colours: its parent's, else the application's.
    const QPalette base = button->parentWidget() ? button->parentWidget()->palette()
                                                 : QGuiApplication::palette();
    QPalette primary = base;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        primary.setColor(group, QPalette::Button, base.color(group, QPalette::Highlight));
        primary.setColor(group, QPalette::ButtonText, base.color(group, QPalette::HighlightedText));
    }
    button->setPalette(primary);
}

// Our own colours are set on the button, so a new application palette does not reach them by
// itself: they are taken again from it.
class PrimaryFollower : public QObject {
public:
    explicit PrimaryFollower(QPushButton* button) : QObject(button), button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == button_ && !pending_ &&
            (event->type() == QEvent::PaletteChange ||
             event->type() == QEvent::ApplicationPaletteChange ||
             event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange)) {
            // Once every widget has taken the new palette, the parent's included. Our own
            // setPalette comes back here once; the second time nothing changes, so it ends.
            pending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    pending_ = false;
                    applyPrimary(button_);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPushButton* button_;
    bool pending_ = false;
};

}  // namespace

void makePrimary(QPushButton* button)
{
    button->setDefault(true);
    applyPrimary(button);
    button->installEventFilter(new PrimaryFollower(button));
}

}  // namespace velkin::app
