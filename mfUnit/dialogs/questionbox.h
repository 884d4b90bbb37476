#pragma once

#include <QStringView>

class QWidget;

inline constexpr char16_t ClearListQuestion[] =
    u"Вы действительно хотите очистить список символов?";
inline constexpr char16_t CloseUnsavedListQuestion[] =
    u"Текущий список символов не сохранен. Вы действительно хотите завершить работу программы?";

// Asks a question in a modal message box owned by owner: caption
// "Подтверждение", question icon, Yes and No with Yes the default (Enter) and
// No the escape button. True only for Yes.
bool AskQuestion(QWidget* owner, QStringView question);
