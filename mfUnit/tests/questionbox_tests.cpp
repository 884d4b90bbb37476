/*
 * Checks the yes/no question box through the function that asks. That call blocks until the box is
 * answered, so each test first sets up a handler, which inspects or answers the box once it is
 * open, and then compares the returned bool. One test looks at the box's appearance for both
 * questions, the other at every way of answering.
 */
#include "questionbox.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace TestSupport;

class QuestionBoxTests : public QObject
{
    Q_OBJECT

private slots:
    void looksAsAsked_data();
    void looksAsAsked();
    void answers_data();
    void answers();
};

void QuestionBoxTests::looksAsAsked_data()
{
    QTest::addColumn<QString>("question");
    QTest::newRow("clear the list") << QString::fromUtf16(ClearListQuestion);
    QTest::newRow("close unsaved") << QString::fromUtf16(CloseUnsavedListQuestion);
}

void QuestionBoxTests::looksAsAsked()
{
    QFETCH(QString, question);
    QWidget owner;
    owner.show();

    SeenBox seen;
    // Has to come before AskQuestion, which would otherwise wait for an answer that nobody gives.
    AnswerMessageBox(QMessageBox::No, &seen);
    QVERIFY(!AskQuestion(&owner, question));
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.title, QStringLiteral("Подтверждение"));
    QCOMPARE(seen.text, question);
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(seen.defaultButton, QMessageBox::Yes);
    QCOMPARE(seen.parent, &owner);
    QVERIFY(seen.modal);
}

void QuestionBoxTests::answers_data()
{
    // Plain names that the handler turns into key presses, clicks or a close; only accepting the
    // box gives true, and leaving it by Escape or its frame counts as No.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("expected");

    QTest::newRow("Enter") << "Return" << true;
    QTest::newRow("Enter on the keypad") << "Enter" << true;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("Yes clicked") << "Yes" << true;
    QTest::newRow("No clicked") << "No" << false;
    QTest::newRow("closed by its frame") << "close" << false;
}

void QuestionBoxTests::answers()
{
    QFETCH(QString, answer);
    QFETCH(bool, expected);
    QWidget owner;
    owner.show();

    // The answer is captured by value, since the handler runs later, from inside AskQuestion.
    WhenModal<QMessageBox>([answer](QMessageBox* box) {
        if (answer == "Return")
            QTest::keyClick(box, Qt::Key_Return);
        else if (answer == "Enter")
            QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
        else if (answer == "Escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (answer == "Yes")
            box->button(QMessageBox::Yes)->click();
        else if (answer == "No")
            box->button(QMessageBox::No)->click();
        else
            box->close();
    });
    QCOMPARE(AskQuestion(&owner, ClearListQuestion), expected);
}

QTEST_MAIN(QuestionBoxTests)
#include "questionbox_tests.moc"
