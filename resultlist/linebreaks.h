#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Turns every line break of the text into CR LF: a CR LF pair stays, a lone CR
// or a lone LF becomes CR LF (so LF CR becomes CR LF CR LF). Applying it twice
// changes nothing more.
QByteArray NormaliseLineBreaks(QByteArrayView text);
