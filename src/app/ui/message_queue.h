#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>

#include "core/error.h"

class QMessageBox;
class QWidget;

namespace velkin::app {

// The window's information and error dialogs. Opening one returns at once (QMessageBox::open);
// when a handler opens several, they appear one after the other in that order, each once the
// previous one is closed.
class MessageQueue : public QObject {
    Q_OBJECT

public:
    explicit MessageQueue(QWidget* window);

    void information(const QString& title, const QString& message);
    // Titled "Error", with the message's first character in upper case.
    void error(const Error& err);
    // A warning with two buttons, `no` the default (and what Escape gives); `answer` is told
    // whether `yes` was chosen, unless the queue goes first.
    void question(const QString& title, const QString& message, const QString& no,
                  const QString& yes, std::function<void(bool yes)> answer);

private:
    void enqueue(QMessageBox* box);
    void showNext();

    QWidget* window_;
    std::deque<QPointer<QMessageBox>> pending_;
    QPointer<QMessageBox> current_;
};

// `message` with its first character (code point) in upper case.
QString upperFirst(const QString& message);

}  // namespace velkin::app
