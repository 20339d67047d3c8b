#pragma once

// Awaiting a widget dialog (the file dialog, the print preview) from a coroutine.

#include <QObject>

#include <QCoro/QCoroTask>

class QDialog;

namespace corvane {

namespace detail {
// Passes a dialog's first `finished` on, once.
class DialogFinish : public QObject {
    Q_OBJECT
public:
    bool fired = false;
signals:
    void done(int result);
};
}  // namespace detail

// Resumes once the dialog has finished (accepted, rejected or closed), with its result.
// A dialog may say `finished` more than once for one close; awaiting the signal itself would
// then resume a second time into a coroutine that has already gone on and ended.
QCoro::Task<int> untilFinished(QDialog* dialog);

}  // namespace corvane
