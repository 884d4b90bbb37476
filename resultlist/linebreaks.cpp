/*
 * Makes one pass over the bytes, looking one byte ahead after a CR so that a pair counts as one
 * break.
 */
#include "linebreaks.h"

QByteArray NormaliseLineBreaks(QByteArrayView text)
{
    QByteArray result;
    // Leaves room for one added byte in eight; with more lone breaks, append grows the array.
    result.reserve(text.size() + text.size() / 8);
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\r') {
            result.append("\r\n", 2);
            if (i + 1 < size && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            result.append("\r\n", 2);
        } else {
            result.append(c);
        }
    }
    return result;
}
