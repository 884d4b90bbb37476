#pragma once

// The oracle for normalising line breaks, shared by the tests and the fuzzer.

#include <QByteArrayView>

// True when the text holds a CR or an LF that is not part of a CR LF pair.
inline bool HasLoneLineBreak(QByteArrayView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] == '\r') {
            if (i + 1 >= size || text[i + 1] != '\n')
                return true;
            ++i;
        } else if (text[i] == '\n') {
            return true;
        }
    }
    return false;
}
