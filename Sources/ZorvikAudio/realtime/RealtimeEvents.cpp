// SPDX-License-Identifier: Apache-2.0

// The pure event builders and readers of the realtime session.

#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikKit/Env.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace {

QString typeOf(const QJsonObject& event)
{
    return event.value(QLatin1String("type")).toString();
}

QJsonObject pcmFormat()
{
    // Shared by both directions in sessionUpdate, so microphone and speaker audio are declared at
    // the same rate.
    return {{QStringLiteral("type"), QStringLiteral("audio/pcm")}, {QStringLiteral("rate"), 24000}};
}

// A decimal integer with an optional sign and nothing else; nothing on overflow.
std::optional<qint64> strictInteger(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // Catches both an empty text and a lone sign.
    if (at == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, since signed overflow is undefined. With value
        // 922337203685477580, the digit 7 gives exactly the largest qint64 and passes, while 8 is
        // refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // The sign is applied last; value never exceeds the largest qint64, so negating it cannot
    // overflow.
    return negative ? -value : value;
}

// Standard base64 with padding and no stray characters, as the service sends it; nothing otherwise.
std::optional<QByteArray> strictBase64(const QString& text)
{
    // Four characters carry up to three bytes, so a length that is no multiple of four means
    // cut-off or unpadded data.
    if (text.isEmpty() || text.size() % 4 != 0)
        return std::nullopt;
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    // By default Qt skips characters outside the alphabet; this option makes them an error, so a
    // damaged chunk is dropped whole instead of decoding to shifted audio.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

QString RealtimeVoice::assistantName()
{
    return QStringLiteral("Zorvik");
}

QJsonObject RealtimeVoice::bareEvent(const char* type)
{
    return {{QStringLiteral("type"), QString::fromLatin1(type)}};
}

QJsonObject RealtimeVoice::sessionUpdate(
    const QString& voice, const QString& name, bool manualTurns, const QString& context)
{
    // Manual turns send an explicit null, which switches the server's turn detection off; leaving
    // the key out would keep the server's default. Otherwise the server ends a turn after
    // silenceMS() of quiet.
    QJsonValue turnDetection = QJsonValue::Null;
    if (!manualTurns)
        turnDetection = QJsonObject {{QStringLiteral("type"), QStringLiteral("server_vad")},
            {QStringLiteral("silence_duration_ms"), silenceMS()}, {QStringLiteral("prefix_padding_ms"), 300}};
    const QJsonObject input {{QStringLiteral("format"), pcmFormat()},
        {QStringLiteral("transcription"), QJsonObject {{QStringLiteral("model"), QStringLiteral("whisper-1")}}},
        {QStringLiteral("turn_detection"), turnDetection}};
    const QJsonObject output {{QStringLiteral("format"), pcmFormat()}, {QStringLiteral("voice"), voice}};
    const QJsonObject session {
        {QStringLiteral("type"), QStringLiteral("realtime")},
        {QStringLiteral("output_modalities"), QJsonArray {QStringLiteral("audio")}},
        {QStringLiteral("instructions"), instructions(name, context)},
        {QStringLiteral("audio"), QJsonObject {{QStringLiteral("input"), input}, {QStringLiteral("output"), output}}},
        {QStringLiteral("tools"), QJsonArray {consultClaudeTool(), recallTool()}},
        {QStringLiteral("tool_choice"), QStringLiteral("auto")},
    };
    return {{QStringLiteral("type"), QStringLiteral("session.update")}, {QStringLiteral("session"), session}};
}

QJsonObject RealtimeVoice::userText(const QString& text)
{
    // Adds the text to the conversation only. The Realtime API answers typed text on a separate
    // response.create event.
    const QJsonObject content {{QStringLiteral("type"), QStringLiteral("input_text")}, {QStringLiteral("text"), text}};
    const QJsonObject item {{QStringLiteral("type"), QStringLiteral("message")},
        {QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QJsonArray {content}}};
    return {{QStringLiteral("type"), QStringLiteral("conversation.item.create")}, {QStringLiteral("item"), item}};
}

std::optional<QByteArray> RealtimeVoice::audioDelta(const QJsonObject& event)
{
    const QString type = typeOf(event);
    // The same audio event goes by two names, depending on the API's generation; both carry base64
    // in `delta`.
    if (type != QLatin1String("response.audio.delta") && type != QLatin1String("response.output_audio.delta"))
        return std::nullopt;
    const QJsonValue delta = event.value(QLatin1String("delta"));
    if (!delta.isString())
        return std::nullopt;
    return strictBase64(delta.toString());
}

bool RealtimeVoice::isSpeechStarted(const QJsonObject& event)
{
    return typeOf(event) == QLatin1String("input_audio_buffer.speech_started");
}

// The environment is read on each call. Unset, empty or malformed text gives 1200, and so does a
// number too large for qint64; a readable number is pulled into range, so "50" gives 200 and
// "9000" gives 5000.
int RealtimeVoice::silenceMS()
{
    constexpr int fallback = 1200;
    const auto raw = Env::value(QStringLiteral("HALVO_REALTIME_SILENCE_MS"));
    if (!raw || raw->isEmpty())
        return fallback;
    const auto parsed = strictInteger(*raw);
    if (!parsed)
        return fallback;
    // Clamped while still 64 bits wide, so that narrowing to int cannot change the value.
    return int(std::clamp<qint64>(*parsed, 200, 5000));
}

std::optional<QUrl> RealtimeVoice::sessionAddress(const QString& url, const QString& model)
{
    QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("wss") || address.host().isEmpty()
        || address.hasFragment())
        return std::nullopt;
    // Encoding turns characters such as & and = in the model's name into escapes, so they cannot
    // start another query item.
    const QString pair = QStringLiteral("model=") + QString::fromLatin1(QUrl::toPercentEncoding(model));
    const QString query = address.query(QUrl::FullyEncoded);
    // An existing query is kept in its encoded form and the pair goes after it: "a=1" with the
    // model "x y" becomes "a=1&model=x%20y".
    address.setQuery(query.isEmpty() ? pair : query + u'&' + pair, QUrl::StrictMode);
    if (!address.isValid())
        return std::nullopt;
    return address;
}
