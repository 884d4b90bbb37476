#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The result list is single-byte text in Windows-1251. Byte 0x98, which the
// code page leaves undefined, pairs with U+0098 as in the Windows conversion,
// so that every one of the 256 bytes has a character and comes back unchanged.

// Whether Windows-1251 has a byte for the character.
bool Windows1251Holds(char16_t character);

// The byte of the character, or '?' when Windows-1251 cannot hold it.
char EncodeWindows1251(char16_t character);

// Every character that the code page cannot hold becomes one '?' (a surrogate
// pair, being one character, becomes a single '?').
QByteArray EncodeWindows1251(QStringView text);
// The same, appended to bytes.
void AppendWindows1251(QByteArray& bytes, QStringView text);

char16_t DecodeWindows1251(char byte);
QString DecodeWindows1251(QByteArrayView bytes);
