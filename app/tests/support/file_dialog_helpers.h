#pragma once

// Drives the application's file dialog (Qt's widget QFileDialog, object name "fileDialog")
// as a user would: type a path into its name field and press Enter, or cancel it. Works
// offscreen; the suite needs a QApplication (it links Qt Widgets, so QTEST_MAIN makes one).

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace corvane::test {

// The open file dialog, or null.
inline QFileDialog* fileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("fileDialog") && w->isVisible())
            if (auto* dialog = qobject_cast<QFileDialog*>(w))
                return dialog;
    return nullptr;
}

inline QFileDialog* waitForFileDialog(int timeoutMs = 5000) {
    QFileDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = fileDialog()) != nullptr; }, timeoutMs);
    return dialog;
}

inline QLineEdit* fileNameEdit(QFileDialog* dialog) {
    return dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
}

// What the dialog asked before replacing a file; `asked` stays false when it did not ask.
struct ReplaceQuestion {
    bool asked = false;
    QString text;
};

// Answers the "already exists, replace?" question once it shows (it runs its own event
// loop inside the key press that accepts the dialog, so the answer has to be armed first).
inline std::shared_ptr<ReplaceQuestion> answerReplaceQuestion(bool replace) {
    auto question = std::make_shared<ReplaceQuestion>();
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, question, replace] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        question->asked = true;
        question->text = box->text();
        if (QAbstractButton* button = box->button(replace ? QMessageBox::Yes : QMessageBox::No))
            button->click();
        timer->deleteLater();
    });
    timer->start();
    // Not asked within a while: stop looking.
    QTimer::singleShot(3000, timer, &QObject::deleteLater);
    return question;
}

// Types `path` (absolute, "~/…", or relative to the folder shown) into the name field and
// presses Enter. False when no dialog came up.
inline bool acceptFileDialog(const QString& path) {
    QFileDialog* dialog = waitForFileDialog();
    QLineEdit* edit = fileNameEdit(dialog);
    if (!edit)
        return false;
    edit->setFocus();
    edit->setText(path);  // as pasted: typing would open the completion list over the field
    QTest::keyClick(edit, Qt::Key_Return);
    return true;
}

// Presses Escape in the dialog (the user cancels). False when no dialog came up.
inline bool rejectFileDialog() {
    QFileDialog* dialog = waitForFileDialog();
    if (!dialog)
        return false;
    QTest::keyClick(dialog, Qt::Key_Escape);
    return true;
}

}  // namespace corvane::test
