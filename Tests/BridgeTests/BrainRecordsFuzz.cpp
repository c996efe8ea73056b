// SPDX-License-Identifier: Apache-2.0

// Throws arbitrary bytes at everything that reads what the brain sends: the HTTP answer reader, every
// endpoint's judgement of a body, and every record reader on whatever JSON the bytes happen to be.

#include "ZorvikBridge/BrainAnswer.h"
#include "ZorvikBridge/HttpResponseReader.h"
#include "ZorvikBridge/LaneRouter.h"
#include "ZorvikBridge/records/AgentEvent.h"
#include "ZorvikBridge/records/BrainReply.h"
#include "ZorvikBridge/records/BrainState.h"
#include "ZorvikBridge/records/Nudge.h"
#include "ZorvikBridge/records/RealtimeTicket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

// Hands one JSON value to each record reader in turn and drops the results, because the run looks
// for crashes, hangs and sanitizer reports, not for right answers. The value may be of any JSON
// type, so the readers' refusals are exercised along with their successes.
void readEveryRecord(const QJsonValue& value)
{
    (void)BrainReply::read(value);
    (void)BrainAction::read(value);
    (void)GuidePoint::read(value);
    (void)BrainState::read(value);
    (void)Nudge::read(value);
    (void)AgentStep::read(value);
    (void)AgentEvent::read(value);
    (void)RealtimeTicket::read(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Wraps the fuzzer's buffer without copying it, so these bytes are valid only until this call
    // returns.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    HttpResponseReader reader(4096);
    // Feeding in two pieces makes the reader resume in mid-message: 5 bytes arrive as 2 and then
    // 3. The second piece, and then the close, follow only while the reader still asks for more.
    const qsizetype half = bytes.size() / 2;
    if (reader.feed(QByteArrayView(bytes).first(half)) == HttpResponseReader::Progress::needMore
        && reader.feed(QByteArrayView(bytes).sliced(half)) == HttpResponseReader::Progress::needMore)
        reader.closed();
    (void)reader.reusable();

    // The same body is judged under a success, a refusal and a server error, and by every
    // endpoint, whatever it holds.
    for (int status : {200, 401, 500}) {
        const BrainAnswer answer = BrainAnswer::http(status, bytes);
        (void)answer.stateProbe();
        (void)answer.agentEvents();
        (void)answer.replySpeechBegun();
        (void)answer.livePoints();
        (void)answer.commandOutcome();
        (void)answer.rpcString(QStringLiteral("text"));
        (void)answer.speech();
        (void)answer.transcription();
        (void)answer.realtimeTicket();
        (void)answer.observeSpoke();
        (void)answer.nudges();
    }

    // Bytes that do not parse give a null document, which takes neither branch below.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        readEveryRecord(document.object());
        for (const QJsonValue& field : document.object())
            readEveryRecord(field);
    } else if (document.isArray()) {
        for (const QJsonValue& element : document.array())
            readEveryRecord(element);
    }

    (void)LaneRouter::route(QString::fromUtf8(bytes));
    // libFuzzer expects 0 from a normal run.
    return 0;
}
