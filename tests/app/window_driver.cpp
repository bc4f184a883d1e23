#include "window_driver.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace velkin::testing {

QList<QUrl> fileUrls(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

bool dropUrls(QWidget* window, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint pos = window->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

char* toString(const Shown& shown)
{
    const QString text =
        QStringLiteral("[%1] %2 | %3")
            .arg(shown.icon == QMessageBox::Critical ? "error" : "info", shown.title, shown.text);
    return qstrdup(text.toUtf8().constData());
}

QMessageBox* openDialog(QWidget* window)
{
    QCoreApplication::processEvents();
    const auto boxes = window->findChildren<QMessageBox*>();
    for (QMessageBox* box : boxes) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

QList<Shown> closeDialogs(QWidget* window)
{
    QList<Shown> shown;
    while (QMessageBox* box = openDialog(window)) {
        shown.append({box->windowTitle(), box->text(), box->icon()});
        // A question has no OK: its escape button is the safe answer.
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        (ok != nullptr ? ok : box->escapeButton())->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return shown;
}

}  // namespace velkin::testing
