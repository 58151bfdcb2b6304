#pragma once
// Answers the next modal dialog of type D that shows: runs the answer on it
// (fields filled, buttons clicked as the user would), then closes it when it
// is still open. Arm it before the command that opens the dialog.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

template <class D>
struct DialogAnswer {
    std::function<void(D*)> answer;
    bool answered = false;
    void Arm()
    {
        QTimer::singleShot(0, [this] { Poll(); });
    }
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<D*>(w);
            if (!d || !d->isVisible())
                continue;
            answer(d);
            if (d->isVisible())
                d->reject();
            answered = true;
            return;
        }
        QTimer::singleShot(10, [this] { Poll(); });
    }
};
