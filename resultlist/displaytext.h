#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// How the bytes of the result text appear in the text control. A CR LF pair is
// a real line break, shown as a paragraph separator (a new block). A lone CR
// and a lone LF are not line breaks there: they are shown as visible marks and
// become the real characters again when the text is read. The marks cannot
// come from the user, since Windows-1251 cannot hold them.
inline constexpr char16_t LoneCarriageReturnMark = u'\u240D'; // ␍
inline constexpr char16_t LoneLineFeedMark = u'\u240A';       // ␊
inline constexpr char16_t LineBreakInDisplay = u'\u2029';     // QChar::ParagraphSeparator

bool IsLoneBreakMark(QChar character);

QString BytesToDisplayText(QByteArrayView bytes);

// Text from outside (pasted, dropped): every character that Windows-1251
// cannot hold becomes "?", then the bytes are shown as above.
QString ExternalTextToDisplayText(QStringView text);

QByteArray DisplayTextToBytes(QStringView display);

// Appends the bytes of one block of the control, a text without line breaks.
void AppendDisplayTextAsBytes(QByteArray& bytes, QStringView display);
