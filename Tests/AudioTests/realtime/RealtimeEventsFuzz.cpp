// SPDX-License-Identifier: Apache-2.0

// Feeds arbitrary bytes to the readers of server events. The bytes are read twice: as a whole frame, as the
// session's socket would hand it over, and as the fields of an event (split at 0x01), so that the fuzzer reaches
// the readers' inner branches without having to invent JSON first.
#include "ZorvikAudio/realtime/RealtimeVoice.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

void read(const QJsonObject& event)
{
    if (const auto audio = RealtimeVoice::audioDelta(event); audio && audio->isEmpty())
        std::abort();
    RealtimeVoice::isSpeechStarted(event);
    for (const char* tool : {"recall", "consult_claude"})
        for (const char* key : {"query", "request"})
            if (const auto argument
                = RealtimeVoice::toolCall(event, QString::fromLatin1(tool), QString::fromLatin1(key));
                argument && argument->trimmed().isEmpty())
                std::abort();
    if (const auto id = RealtimeVoice::callID(event)) {
        if (id->isEmpty())
            std::abort();
        RealtimeVoice::claudeResult(*id, QString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject())
        read(document.object());

    // type, delta, name, arguments, call id, item type; the first byte says how they are put together.
    if (bytes.isEmpty())
        return 0;
    const auto flags = uchar(bytes[0]);
    const QList<QByteArray> fields = bytes.mid(1).split('\x01');
    const auto field = [&fields](int i) { return i < fields.size() ? QString::fromUtf8(fields[i]) : QString(); };
    static const char* const types[] = {"response.output_audio.delta", "response.audio.delta",
        "response.function_call_arguments.done", "response.output_item.done", "input_audio_buffer.speech_started"};
    QJsonObject call {{QStringLiteral("name"), field(2)}, {QStringLiteral("call_id"), field(4)}};
    if (flags & 0x08)
        call.insert(QStringLiteral("arguments"), QJsonDocument::fromJson(fields.value(3)).object());
    else
        call.insert(QStringLiteral("arguments"), field(3));
    if (flags & 0x10)
        call.insert(QStringLiteral("type"), field(5));
    QJsonObject event {{QStringLiteral("type"), flags & 0x20 ? field(0) : QString::fromLatin1(types[flags % 5])},
        {QStringLiteral("delta"), field(1)}};
    if (flags & 0x40)
        event.insert(QStringLiteral("item"), call);
    else
        for (auto it = call.begin(); it != call.end(); ++it)
            event.insert(it.key(), it.value());
    read(event);
    return 0;
}
