// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/Log.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace Log {
namespace {

// Sends each line either to the newest Capture or to a standard stream. One mutex guards both the
// list of captures and the lines they hold, so threads may write while a test reads. Printing
// happens after the mutex is released.
std::mutex& lock()
{
    static std::mutex instance;
    return instance;
}

std::vector<Capture*>& captures()
{
    static std::vector<Capture*> instance;
    return instance;
}

void print(FILE* stream, const QString& line)
{
    // Text and newline go out in one call, since another thread may be printing at the same time
    // and could otherwise get in between.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Standard output is usually buffered when it goes to a pipe or file, so an unflushed line
    // could stay unseen for long.
    std::fflush(stream);
}

} // namespace

void write(const QString& line)
{
    {
        std::lock_guard guard(lock());
        if (!captures().empty()) {
            // Appended under the lock, which the capture's destructor also takes before it leaves
            // the list, so the pointer stays valid here.
            captures().back()->collected.append(line);
            return;
        }
    }
    print(stderr, line);
}

// Shares the captures with write, so a collected line does not tell which stream it was meant for.
void writeToStandardOutput(const QString& line)
{
    {
        std::lock_guard guard(lock());
        if (!captures().empty()) {
            captures().back()->collected.append(line);
            return;
        }
    }
    print(stdout, line);
}

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

Capture::Capture()
{
    std::lock_guard guard(lock());
    captures().push_back(this);
}

Capture::~Capture()
{
    std::lock_guard guard(lock());
    std::erase(captures(), this);
}

QStringList Capture::lines() const
{
    std::lock_guard guard(lock());
    return collected;
}

QStringList Capture::linesStartingWith(const QString& prefix) const
{
    QStringList out;
    // Filters the copy that lines() makes; taking the lock here as well would deadlock, because
    // lines() takes it.
    for (const QString& line : lines())
        if (line.startsWith(prefix))
            out.append(line);
    return out;
}

bool Capture::contains(const QString& line) const
{
    return lines().contains(line);
}

void Capture::clear()
{
    std::lock_guard guard(lock());
    collected.clear();
}

} // namespace Log
