/*
 * Builds a Yes/No box on the stack and blocks until it closes; closing it with Escape counts as
 * No.
 */
#include "questionbox.h"

#include <QMessageBox>

bool AskQuestion(QWidget* owner, QStringView question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Подтверждение"), question.toString(),
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
