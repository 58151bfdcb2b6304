/*
 * Runs a callable on the application's thread and waits until it has run.
 */
#include "core/gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void RunOnGuiThread(const std::function<void()>& fn)
{
    if (OnGuiThread()) {
        fn();
        return;
    }
    // Capturing fn by reference is sound because the blocking call returns only after the lambda
    // has run.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}
