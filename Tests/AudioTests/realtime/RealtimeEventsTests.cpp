// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikKit/Env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// JSON written with single quotes, so that it reads without escapes in the tables below.
QByteArray J(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

// Used mainly for expected values. It stops the whole run when the text is not a JSON object,
// because a typo would otherwise turn into an empty object and make a comparison misleading.
QJsonObject json(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A failed parse leaves a null document, so this one test covers both broken JSON and valid
    // JSON that is an array.
    if (!document.isObject())
        qFatal("bad JSON in test: %s (%s)", text.constData(), qPrintable(error.errorString()));
    return document.object();
}

} // namespace

// Checks the JSON built for the realtime service and the readers of its events, without opening a
// socket. A slot ending in _data fills a table, and Qt Test runs the slot of the same name once
// per row, where QFETCH picks up the columns by name.
class RealtimeEventsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows pair an environment value with the turn_detection JSON it must lead to: null for
    // manual turns, otherwise a server_vad object whose silence is a clamped number or the default
    // of 1200.
    void sessionUpdateHasTheServiceShape_data()
    {
        QTest::addColumn<bool>("manualTurns");
        // The optional keeps a variable that is not set apart from one that is set to an empty
        // text; both rows exist below.
        QTest::addColumn<std::optional<QString>>("silence");
        QTest::addColumn<QByteArray>("turnDetection");

        // Builds the expected object as text, so vad(800) gives
        // {"type":"server_vad","silence_duration_ms":800,"prefix_padding_ms":300}. Only the
        // silence varies; the padding stays at 300.
        const auto vad = [](int ms) {
            return J("{'type':'server_vad','silence_duration_ms':") + QByteArray::number(ms)
                + J(",'prefix_padding_ms':300}");
        };
        QTest::newRow("manual turns") << true << std::optional<QString>() << QByteArray("null");
        // A valid 300 must have no effect here, since with manual turns the service is not asked
        // to detect the end of speech at all.
        QTest::newRow("manual turns ignore the silence") << true << std::optional<QString>("300") << QByteArray("null");
        QTest::newRow("unset") << false << std::optional<QString>() << vad(1200);
        QTest::newRow("empty") << false << std::optional<QString>("") << vad(1200);
        QTest::newRow("word") << false << std::optional<QString>("abc") << vad(1200);
        QTest::newRow("in range") << false << std::optional<QString>("800") << vad(800);
        // A sign is accepted as part of a whole number, but the next rows show that a blank, a
        // unit or a decimal point makes the entire value invalid. It then falls back to 1200
        // instead of using the leading digits.
        QTest::newRow("plus sign") << false << std::optional<QString>("+800") << vad(800);
        QTest::newRow("leading blank") << false << std::optional<QString>(" 800") << vad(1200);
        QTest::newRow("unit") << false << std::optional<QString>("800ms") << vad(1200);
        QTest::newRow("decimal") << false << std::optional<QString>("800.0") << vad(1200);
        // A number that parses but lies outside 200 to 5000 moves to the nearer limit, not to the
        // default: 100 becomes 200 and 7000 becomes 5000.
        QTest::newRow("below") << false << std::optional<QString>("100") << vad(200);
        QTest::newRow("150 clamps up") << false << std::optional<QString>("150") << vad(200);
        QTest::newRow("negative") << false << std::optional<QString>("-5") << vad(200);
        QTest::newRow("above") << false << std::optional<QString>("7000") << vad(5000);
        QTest::newRow("9000 clamps down") << false << std::optional<QString>("9000") << vad(5000);
        // Twenty digits do not fit a 64-bit integer, so this counts as unreadable and gives 1200.
        // It is not treated as a very large number, which would have given 5000.
        QTest::newRow("overflow") << false << std::optional<QString>("99999999999999999999") << vad(1200);
    }

    void sessionUpdateHasTheServiceShape()
    {
        QFETCH(bool, manualTurns);
        QFETCH(std::optional<QString>, silence);
        QFETCH(QByteArray, turnDetection);
        // Has to be in place before sessionUpdate is called and stay alive during the call,
        // because the silence is not a parameter but comes from this variable.
        Env::Override env {{QStringLiteral("HALVO_REALTIME_SILENCE_MS"), silence}};

        const QJsonObject event = RealtimeVoice::sessionUpdate(
            QStringLiteral("marin"), QStringLiteral("Zorvik"), manualTurns, QStringLiteral("ctx"));
        // The instructions and tools are placeholders, filled in below. The turnDetection text is
        // spliced in unquoted, so the bytes null become a JSON null, and the key must be present
        // in the event even for manual turns.
        QJsonObject expected = json(J("{'type':'session.update','session':{'type':'realtime','output_modalities':['"
                                      "audio'],'instructions':'','audio':{'input':{'format':{'type':'audio/"
                                      "pcm','rate':24000},'transcription':{'model':'whisper-1'},'turn_detection':")
            + turnDetection
            + J("},'output':{'format':{'type':'audio/"
                "pcm','rate':24000},'voice':'marin'}},'tools':[],'tool_choice':'auto'}}"));
        // toObject returns a copy, so the edits below do not reach expected until the session is
        // inserted again at the end.
        QJsonObject session = expected.value(QLatin1String("session")).toObject();
        session.insert(QStringLiteral("instructions"),
            RealtimeVoice::instructions(QStringLiteral("Zorvik"), QStringLiteral("ctx")));
        // Array order counts in the comparison, so consult_claude has to come before recall. The
        // contents of both tools are checked in toolsAreDeclaredInOrder.
        session.insert(
            QStringLiteral("tools"), QJsonArray {RealtimeVoice::consultClaudeTool(), RealtimeVoice::recallTool()});
        expected.insert(QStringLiteral("session"), session);
        // Key order does not matter to this comparison, but a missing or additional key at any
        // depth fails it.
        QCOMPARE(event, expected);

        // Whole numbers go out as JSON integers.
        const QByteArray wire = QJsonDocument(event).toJson(QJsonDocument::Compact);
        // Compact output puts no blank after the colon, which is why this exact text can be
        // searched for.
        QVERIFY(wire.contains(J("'rate':24000")));
        QVERIFY(!wire.contains("24000."));
    }

    void userTextIsAMessageItem()
    {
        QCOMPARE(RealtimeVoice::userText(QStringLiteral("what is the time?")),
            json(J("{'type':'conversation.item.create','item':{'type':'message','role':'user','content':[{'type':'"
                   "input_text','text':'what is the time?'}]}}")));
    }

    // Expects bytes only for one of the two audio event names with a strictly valid, non-empty
    // Base64 delta. Anything else must give no value, not a partial decode.
    void audioDeltaDecodesOnlyValidAudio_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<std::optional<QByteArray>>("audio");

        // AQID stands for the 6-bit values 0, 16, 8 and 3, which join into the bytes 1, 2 and 3.
        QTest::newRow("older name") << J("{'type':'response.audio.delta','delta':'AQID'}")
                                    << std::optional<QByteArray>(QByteArray("\x01\x02\x03"));
        // The length is passed because the first byte is zero; without it QByteArray would stop
        // there and the expected audio would be empty.
        QTest::newRow("newer name") << J("{'type':'response.output_audio.delta','delta':'AAE='}")
                                    << std::optional<QByteArray>(QByteArray("\x00\x01", 2));
        QTest::newRow("other type") << J("{'type':'response.text.delta','delta':'AQID'}")
                                    << std::optional<QByteArray>();
        QTest::newRow("no type") << J("{'delta':'AQID'}") << std::optional<QByteArray>();
        // No bytes means no value rather than an empty array. The fuzz target aborts on an empty
        // array, so both hold the reader to the same rule.
        QTest::newRow("empty delta") << J("{'type':'response.output_audio.delta','delta':''}")
                                     << std::optional<QByteArray>();
        QTest::newRow("missing delta") << J("{'type':'response.output_audio.delta'}") << std::optional<QByteArray>();
        QTest::newRow("number delta") << J("{'type':'response.output_audio.delta','delta':12}")
                                      << std::optional<QByteArray>();
        // One bad character rejects the whole delta; a lenient decoder would skip the asterisk and
        // return wrong audio.
        QTest::newRow("invalid characters")
            << J("{'type':'response.output_audio.delta','delta':'AQ*D'}") << std::optional<QByteArray>();
        // Compare the AAE= row above: the same data without its padding sign is refused.
        QTest::newRow("missing padding") << J("{'type':'response.output_audio.delta','delta':'AAE'}")
                                         << std::optional<QByteArray>();
        // The doubled backslash leaves an escape for the JSON parser, so the delta really contains
        // a line break between two groups that are valid on their own.
        QTest::newRow("line break") << J("{'type':'response.output_audio.delta','delta':'AQID\\nAQID'}")
                                    << std::optional<QByteArray>();
        // The minus and underscore belong to the URL variant of Base64, which is not accepted
        // here.
        QTest::newRow("url alphabet") << J("{'type':'response.output_audio.delta','delta':'-_-_'}")
                                      << std::optional<QByteArray>();
        QTest::newRow("non-ASCII") << J("{'type':'response.output_audio.delta','delta':'AQ\\u00e9D'}")
                                   << std::optional<QByteArray>();
    }

    void audioDeltaDecodesOnlyValidAudio()
    {
        QFETCH(QByteArray, event);
        QFETCH(std::optional<QByteArray>, audio);
        QCOMPARE(RealtimeVoice::audioDelta(QJsonDocument::fromJson(event).object()), audio);
    }

    // The type must match in full, so the closely named speech_stopped does not count, and a type
    // that is a number is simply no match.
    void speechStartedIsRecognisedByType()
    {
        QVERIFY(RealtimeVoice::isSpeechStarted(json(J("{'type':'input_audio_buffer.speech_started'}"))));
        QVERIFY(!RealtimeVoice::isSpeechStarted(json(J("{'type':'input_audio_buffer.speech_stopped'}"))));
        QVERIFY(!RealtimeVoice::isSpeechStarted(json(J("{'type':7}"))));
    }

    // An empty address column means that the URL must be refused; otherwise it holds the complete
    // encoded result.
    void sessionAddressAcceptsOnlySecureSockets_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("address");

        QTest::newRow("plain") << "wss://api.example.com/v1/realtime"
                               << "gpt-realtime"
                               << "wss://api.example.com/v1/realtime?model=gpt-realtime";
        // Each reserved character in the model must be escaped, or the ampersand would start
        // another parameter and the hash a fragment. The blank becomes %20, not a plus sign, and
        // the accented letter becomes its two UTF-8 bytes, %C3%A9.
        QTest::newRow("model is encoded")
            << "wss://api.example.com/v1/realtime"
            << "a b&c=d+e/f?g#h\u00e9"
            << "wss://api.example.com/v1/realtime?model=a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%C3%A9";
        QTest::newRow("existing query is kept") << "wss://api.example.com/v1/realtime?beta=1"
                                                << "m"
                                                << "wss://api.example.com/v1/realtime?beta=1&model=m";
        // An empty model is not an error at this level: the parameter is still added, with nothing
        // after the equals sign.
        QTest::newRow("empty model") << "wss://api.example.com/rt"
                                     << ""
                                     << "wss://api.example.com/rt?model=";
        QTest::newRow("port") << "wss://127.0.0.1:8443/rt"
                              << "m"
                              << "wss://127.0.0.1:8443/rt?model=m";
        // The scheme is compared without regard to case and comes out in lower case.
        QTest::newRow("upper-case scheme") << "WSS://api.example.com/rt"
                                           << "m"
                                           << "wss://api.example.com/rt?model=m";
        QTest::newRow("plain ws") << "ws://api.example.com/v1/realtime"
                                  << "m"
                                  << "";
        // There is no exception for the local machine: unencrypted sockets are refused there too,
        // while the port row above shows the same host accepted with wss.
        QTest::newRow("loopback ws") << "ws://127.0.0.1:9000/v1/realtime"
                                     << "m"
                                     << "";
        QTest::newRow("https") << "https://api.example.com/v1/realtime"
                               << "m"
                               << "";
        QTest::newRow("no scheme") << "api.example.com/v1/realtime"
                                   << "m"
                                   << "";
        QTest::newRow("empty") << ""
                               << "m"
                               << "";
        // With three slashes the host is empty and everything after them is path, so the right
        // scheme alone is not enough.
        QTest::newRow("no host") << "wss:///v1/realtime"
                                 << "m"
                                 << "";
        QTest::newRow("fragment") << "wss://api.example.com/rt#x"
                                  << "m"
                                  << "";
        // A raw blank in the configured URL is refused and not quietly encoded, unlike a blank in
        // the model name.
        QTest::newRow("space") << "wss://api.example.com/real time"
                               << "m"
                               << "";
        // Ports end at 65535, so this one makes the URL invalid.
        QTest::newRow("bad port") << "wss://api.example.com:99999/rt"
                                  << "m"
                                  << "";
    }

    void sessionAddressAcceptsOnlySecureSockets()
    {
        QFETCH(QString, url);
        QFETCH(QString, model);
        QFETCH(QString, address);
        const auto made = RealtimeVoice::sessionAddress(url, model);
        // The message shows the address that was wrongly accepted, which the bare check would
        // hide.
        if (address.isEmpty()) {
            QVERIFY2(!made, qPrintable(made ? made->toString() : QString()));
        } else {
            // QVERIFY leaves the function on failure, so the optional is not dereferenced when
            // empty.
            QVERIFY(made);
            // Fully encoded output is needed because the default form may decode some escapes, and
            // the comparison is about the exact escapes.
            QCOMPARE(made->toString(QUrl::FullyEncoded), address);
        }
    }

    // Pins the layout of the prompt: optional context, a blank line, then the sections, themselves
    // separated by blank lines. An empty context must not leave a blank line at the front.
    void instructionsOpenWithTheContextThenTheSections()
    {
        const QString bare = RealtimeVoice::instructions(QStringLiteral("Zorvik"), QString());
        QVERIFY(bare.startsWith(QStringLiteral("You are Zorvik, a warm, concise voice assistant.")));
        QVERIFY(!bare.endsWith(u'\n'));

        const QString context = QStringLiteral("The user is called Sam.\nIt is Monday.");
        const QString withContext = RealtimeVoice::instructions(QStringLiteral("Zorvik"), context);
        // The context goes in unchanged, with its own line break, and the rest must be identical
        // to the prompt made without context.
        QCOMPARE(withContext, context + QStringLiteral("\n\n") + bare);

        const QStringList sections = bare.split(QStringLiteral("\n\n"));
        const QStringList openers {"You are Zorvik", "ANSWER DIRECTLY", "CALL consult_claude",
            "YOU DO NOT KNOW THIS PERSON FROM MEMORY", "NEVER invent an answer", "WHAT YOU MUST NEVER SAY",
            "YOU CANNOT SEE", "IF SOMEONE SOUNDS LIKE THEY MIGHT BE IN DANGER"};
        // Comes before the loop because a failure here returns, which keeps the index into
        // sections within range.
        QCOMPARE(sections.size(), openers.size());
        for (qsizetype i = 0; i < openers.size(); ++i)
            QVERIFY2(sections[i].startsWith(openers[i]), qPrintable(sections[i]));
        // Each section must be a single line. This also catches three line breaks in a row, since
        // the split would leave the third one at the start of the next section.
        for (const QString& section : sections)
            QVERIFY(!section.contains(u'\n'));
    }

    // The names and the required keys must agree with what toolCall is asked for: request for
    // consult_claude and query for recall.
    void toolsAreDeclaredInOrder()
    {
        const QJsonObject consult = RealtimeVoice::consultClaudeTool();
        QCOMPARE(consult.value("type").toString(), "function");
        QCOMPARE(consult.value("name").toString(), "consult_claude");
        // The apostrophe is written as an escape because J would turn a plain one into a double
        // quote and break the JSON.
        QCOMPARE(consult.value("parameters").toObject(),
            json(J("{'type':'object','properties':{'request':{'type':'string','description':'The user\\u0027s full "
                   "request, in their own words.'}},'required':['request']}")));
        QVERIFY(consult.value("description").toString().size() > 400);

        const QJsonObject recall = RealtimeVoice::recallTool();
        QCOMPARE(recall.value("type").toString(), "function");
        QCOMPARE(recall.value("name").toString(), "recall");
        QCOMPARE(recall.value("parameters").toObject(),
            json(J("{'type':'object','properties':{'query':{'type':'string','description':'What to look up, in the "
                   "user\\u0027s own words.'}},'required':['query']}")));
        // nothingRecalled starts with the same words, so the tool's description and its empty
        // result have to keep this phrase in common.
        QVERIFY(recall.value("description").toString().contains("NOTHING FOUND"));
    }

    // Rows differ in where the call sits (in the event or under item), whether it is named, and
    // whether the arguments are JSON text or an object. The expected value is the trimmed
    // argument, or none when the event is not a usable call of that tool.
    void toolCallsAreRecognisedInEveryShape_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<std::optional<QString>>("value");
        const auto none = std::optional<QString>();
        const auto some = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };

        // The arguments are JSON inside a JSON string: J turns each escaped single quote into an
        // escaped double quote, and the first parse leaves {"query":"my sister"} for a second one.
        QTest::newRow("arguments done, named") << J("{'type':'response.function_call_arguments.done','name':'recall','"
                                                    "call_id':'c1','arguments':'{\\'query\\':\\'my sister\\'}'}")
                                               << "recall"
                                               << "query" << some("my sister");
        QTest::newRow("arguments done, other tool") << J(
            "{'type':'response.function_call_arguments.done','name':'recall','arguments':'{\\'request\\':\\'x\\'}'}")
                                                    << "consult_claude"
                                                    << "request" << none;
        // Without a name, something else must mark the call as one; here no type says
        // function_call, so the event is not taken for recall even though a query is present.
        QTest::newRow("arguments done, unnamed, not a function_call object")
            << J("{'type':'response.function_call_arguments.done','arguments':'{\\'query\\':\\'x\\'}'}") << "recall"
            << "query" << none;
        QTest::newRow("output item done")
            << J("{'type':'response.output_item.done','item':{'type':'function_call','name':'consult_claude','call_id':"
                 "'c2','arguments':'{\\'request\\':\\'open my mail\\'}'}}")
            << "consult_claude"
            << "request" << some("open my mail");
        // Here the item's type is function_call, which is enough to accept an unnamed call for
        // whichever tool is asked about.
        QTest::newRow("function_call item without a name fits any tool") << J(
            "{'type':'response.output_item.done','item':{'type':'function_call','arguments':'{\\'query\\':\\'x\\'}'}}")
                                                                         << "recall"
                                                                         << "query" << some("x");
        QTest::newRow("function_call item of another tool") << J(
            "{'type':'response.output_item.done','item':{'type':'function_call','name':'recall','arguments':'{\\'"
            "request\\':\\'x\\'}'}}") << "consult_claude"
                                                            << "request" << none;
        // A matching name suffices, even when the item's type is message.
        QTest::newRow("output item done that is a message") << J(
            "{'type':'response.output_item.done','item':{'type':'message','name':'recall','arguments':'{\\'"
            "query\\':\\'x\\'}'}}") << "recall"
                                                            << "query" << some("x");
        // The event type is not matched against a fixed list alone: containing function_call is
        // enough. The arguments are also a plain object here, not text.
        QTest::newRow("type merely containing function_call") << J(
            "{'type':'conversation.item.function_call.whatever','item':{'type':'function_call','name':'recall','"
            "arguments':{'query':'as object'}}}") << "recall"
                                                              << "query" << some("as object");
        // The item would be accepted in output_item.done; the event's own type is what rules it
        // out.
        QTest::newRow("other event type") << J("{'type':'response.output_item.added','item':{'type':'function_call','"
                                               "name':'recall','arguments':'{\\'query\\':\\'x\\'}'}}")
                                          << "recall"
                                          << "query" << none;
        QTest::newRow("arguments as object")
            << J("{'type':'response.function_call_arguments.done','name':'recall','arguments':{'query':'q'}}")
            << "recall"
            << "query" << some("q");
        QTest::newRow("arguments not JSON")
            << J("{'type':'response.function_call_arguments.done','name':'recall','arguments':'{query: q'}") << "recall"
            << "query" << none;
        QTest::newRow("arguments a JSON array")
            << J("{'type':'response.function_call_arguments.done','name':'recall','arguments':'[\\'q\\']'}") << "recall"
            << "query" << none;
        QTest::newRow("arguments a number")
            << J("{'type':'response.function_call_arguments.done','name':'recall','arguments':5}") << "recall"
            << "query" << none;
        // Four backslashes in the source become two in the event and one in the inner JSON, so the
        // query holds real line breaks and a tab around the words. Only the ends are trimmed; the
        // blank between the words stays.
        QTest::newRow("argument trimmed") << J("{'type':'response.function_call_arguments.done','name':'recall','"
                                               "arguments':'{\\'query\\':\\'  \\\\n my plans \\\\t\\\\n\\'}'}")
                                          << "recall"
                                          << "query" << some("my plans");
        // An argument that is empty after trimming counts as absent, so a caller never receives a
        // blank query. The fuzz target aborts if this rule is broken.
        QTest::newRow("argument blank") << J("{'type':'response.function_call_arguments.done','name':'recall','"
                                             "arguments':'{\\'query\\':\\'  \\\\n \\'}'}")
                                        << "recall"
                                        << "query" << none;
        QTest::newRow("argument not text")
            << J("{'type':'response.function_call_arguments.done','name':'recall','arguments':'{\\'query\\':3}'}")
            << "recall"
            << "query" << none;
        QTest::newRow("name not text") << J(
            "{'type':'response.function_call_arguments.done','name':3,'arguments':'{\\'query\\':\\'x\\'}'}")
                                       << "recall"
                                       << "query" << none;
        // An item that is not an object is ignored, and the fields are read from the event itself.
        QTest::newRow("item not an object") << J("{'type':'response.function_call_arguments.done','item':'x','name':'"
                                                 "recall','arguments':'{\\'query\\':\\'x\\'}'}")
                                            << "recall"
                                            << "query" << some("x");
    }

    void toolCallsAreRecognisedInEveryShape()
    {
        QFETCH(QByteArray, event);
        QFETCH(QString, tool);
        QFETCH(QString, argument);
        QFETCH(std::optional<QString>, value);
        const QJsonDocument document = QJsonDocument::fromJson(event);
        // Guards the rows that expect none: with broken JSON they would pass for the wrong reason.
        QVERIFY(document.isObject());
        QCOMPARE(RealtimeVoice::toolCall(document.object(), tool, argument), value);
    }

    // The event's own identifier wins over the item's, but only if it is non-empty text. An empty
    // or numeric one falls through to the item, and if that fails too the result is no value, not
    // an empty text.
    void callIdentifierComesFromTheEventOrItsItem_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<std::optional<QString>>("id");

        QTest::newRow("own") << J("{'call_id':'a','item':{'call_id':'b'}}") << std::optional<QString>("a");
        QTest::newRow("item") << J("{'item':{'call_id':'b'}}") << std::optional<QString>("b");
        QTest::newRow("own empty") << J("{'call_id':'','item':{'call_id':'b'}}") << std::optional<QString>("b");
        QTest::newRow("own not text") << J("{'call_id':4,'item':{'call_id':'b'}}") << std::optional<QString>("b");
        QTest::newRow("none") << J("{'item':{'call_id':''}}") << std::optional<QString>();
        QTest::newRow("item not object") << J("{'item':'b'}") << std::optional<QString>();
    }

    void callIdentifierComesFromTheEventOrItsItem()
    {
        QFETCH(QByteArray, event);
        QFETCH(std::optional<QString>, id);
        QCOMPARE(RealtimeVoice::callID(QJsonDocument::fromJson(event).object()), id);
    }

    void claudeResultCarriesTheOutput()
    {
        QCOMPARE(RealtimeVoice::claudeResult(QStringLiteral("c9"), QStringLiteral("Done.")),
            json(J("{'type':'conversation.item.create','item':{'type':'function_call_output','call_id':'c9','output':'"
                   "Done.'}}")));
        // A null output is replaced by a fixed phrase, so that the model gets an answer to its
        // call that it can read.
        QCOMPARE(RealtimeVoice::claudeResult(QStringLiteral("c9"), QString())
                     .value("item")
                     .toObject()
                     .value("output")
                     .toString(),
            QStringLiteral("(no result)"));
        // Only the two ends of the text are pinned, so the wording between them can change without
        // touching this test.
        QVERIFY(RealtimeVoice::nothingRecalled().startsWith(QStringLiteral("NOTHING FOUND. You do not know this")));
        QVERIFY(RealtimeVoice::nothingRecalled().endsWith(
            QStringLiteral("do NOT describe what you imagine the answer might be.")));
    }
};

// Runs without creating an application object, which is enough as these tests need no event loop.
QTEST_APPLESS_MAIN(RealtimeEventsTests)
#include "RealtimeEventsTests.moc"
