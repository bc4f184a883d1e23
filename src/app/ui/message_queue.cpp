#include "app/ui/message_queue.h"

#include <QMessageBox>
#include <QPushButton>

namespace velkin::app {

QString upperFirst(const QString& message)
{
    if (message.isEmpty()) {
        return message;
    }
    const qsizetype len = message.at(0).isHighSurrogate() && message.size() > 1 ? 2 : 1;
    return message.left(len).toUpper() + message.mid(len);
}

MessageQueue::MessageQueue(QWidget* window) : QObject(window), window_(window) {}

void MessageQueue::information(const QString& title, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::Ok, window_);
    enqueue(box);
}

void MessageQueue::error(const Error& err)
{
    auto* box = new QMessageBox(QMessageBox::Critical, tr("Error"),
                                upperFirst(QString::fromStdString(err.message())), QMessageBox::Ok,
                                window_);
    enqueue(box);
}

void MessageQueue::question(const QString& title, const QString& message, const QString& no,
                            const QString& yes, std::function<void(bool yes)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton,
                                window_);
    QPushButton* cancel = box->addButton(no, QMessageBox::RejectRole);
    QPushButton* go = box->addButton(yes, QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("yesButton"));
    cancel->setObjectName(QStringLiteral("noButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [box, go, answer = std::move(answer)] {
        answer(box->clickedButton() == go);
    });
    enqueue(box);
}

void MessageQueue::enqueue(QMessageBox* box)
{
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    // finished() comes however the box is closed: OK, Escape, or the window's close button.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (current_ == box) {
            showNext();
        }
    });
    pending_.push_back(box);
    if (!current_) {
        showNext();
    }
}

void MessageQueue::showNext()
{
    current_ = nullptr;
    while (!pending_.empty()) {
        QPointer<QMessageBox> next = pending_.front();
        pending_.pop_front();
        if (next) {
            current_ = next;
            next->open();
            return;
        }
    }
}

}  // namespace velkin::app
