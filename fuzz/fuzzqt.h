#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The fuzzer's input read as a string of choices; past its end every choice is 0.
class FuzzInput
{
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    std::uint8_t next() { return atEnd() ? 0 : m_data[m_at++]; }
    // Up to most bytes, as many as the next choice says.
    QByteArray bytes(int most)
    {
        QByteArray bytes;
        for (int n = next() % (most + 1); n > 0; --n)
            bytes += char(next());
        return bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The application that Qt's text classes need, on the offscreen platform
// unless one is set. Never destroyed: at exit Qt's own statics may already be gone.
template <typename Application> void StartApplication(const char* name)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static QByteArray storedName(name);
    static char* argv[] = {storedName.data(), nullptr};
    new Application(argc, argv);
}
