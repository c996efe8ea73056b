// SPDX-License-Identifier: Apache-2.0

// The two function tools of the realtime session, the instructions that say when to use which, and the pure
// readers of tool calls.

#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikKit/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

// Covers a tool call from its declaration to its answer, holding no state between calls. The
// declarations tell the model which name and argument key to use, and the prompt text tells it
// when to use them. When the model makes a call, toolCall() matches an incoming event against one
// such name and key, callID() finds the identifier to answer under, and claudeResult() wraps the
// answer for the way back. The tool names and the NOTHING FOUND marker are repeated as plain text
// in the descriptions and the prompt, so they have to change together.
QJsonObject stringParameter(const QString& key, const QString& description)
{
    const QJsonObject property {
        {QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("description"), description}};
    return {{QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), QJsonObject {{key, property}}}, {QStringLiteral("required"), QJsonArray {key}}};
}

// Puts name, description and parameters side by side at the top level of the tool, with
// `parameters` taken as a finished JSON schema such as stringParameter() returns.
QJsonObject functionTool(const QString& name, const QString& description, const QJsonObject& parameters)
{
    return {{QStringLiteral("type"), QStringLiteral("function")}, {QStringLiteral("name"), name},
        {QStringLiteral("description"), description}, {QStringLiteral("parameters"), parameters}};
}

// Treats a missing key, a value of another type and an empty string alike, so that callID() can
// fall through to its next place to look.
std::optional<QString> nonEmptyString(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

// The name and the "request" key are what a call of this tool comes back with, so toolCall() must
// be asked for exactly this pair. The schema marks the key as required, yet toolCall() still
// checks for it because the arguments are written by the model.
QJsonObject RealtimeVoice::consultClaudeTool()
{
    return functionTool(QStringLiteral("consult_claude"),
        QStringLiteral(
            "Hand this turn to Claude, the assistant's reasoning engine and the only part of it with access to this "
            "user's machine. Call it for anything about this user or anything that does something: their screen, "
            "windows, apps, files, email, calendar or messages; remembering or recalling anything about them; "
            "sending, booking, opening, changing or deleting anything; live or current information; multi-step "
            "work; anything where being wrong would matter. Do NOT call it for general knowledge (facts, "
            "definitions, explanations, arithmetic, advice, opinions, chat): answer that yourself at once, because "
            "handing a turn over costs about a second and a half of waiting that the user hears."),
        stringParameter(QStringLiteral("request"), QStringLiteral("The user's full request, in their own words.")));
}

// Works like consultClaudeTool() but with the key "query". The different key matters when a call
// arrives without a name, because then only the argument tells the two tools apart.
QJsonObject RealtimeVoice::recallTool()
{
    return functionTool(QStringLiteral("recall"),
        QStringLiteral(
            "Look up what the assistant already knows about this user: anything they told it or it learned (their "
            "name, work, the people in their life, preferences, plans, what they said earlier or on another day) "
            "and any saved skill for how they like something done. It is fast and local, so call it freely "
            "whenever an answer depends on who the user is. Search with the user's own words. It returns only what "
            "matches, or NOTHING FOUND, which means you tell the user you don't know; never guess."),
        stringParameter(QStringLiteral("query"), QStringLiteral("What to look up, in the user's own words.")));
}

// Starts with the marker that both the recall description and instructions() tell the model to
// watch for. The rest is addressed to the model rather than the user, and repeats the ban on
// guessing at the moment it applies.
QString RealtimeVoice::nothingRecalled()
{
    return QStringLiteral(
        "NOTHING FOUND. You do not know this about this user. Say so plainly \u2014 'I don't have that', 'you "
        "haven't told me that yet' \u2014 and offer to remember it. Do NOT guess, do NOT invent a plausible answer, "
        "and do NOT describe what you imagine the answer might be.");
}

// Stands in for an empty output in claudeResult(), so the model is given some text for each call
// that is answered.
QString RealtimeVoice::noResult()
{
    return QStringLiteral("(no result)");
}

// Collects independent sections and joins them with blank lines. With a name of "Ada" and an empty
// context the prompt starts at "You are Ada"; with a context, that text comes first and everything
// else follows it.
QString RealtimeVoice::instructions(const QString& name, const QString& context)
{
    QStringList sections;
    // An empty context is left out altogether, since an empty section would put a stray separator
    // at the top of the prompt. The context never passes through arg(), so a "%1" inside it stays
    // as it is.
    if (!context.isEmpty())
        sections << context;
    sections << QStringLiteral("You are %1, a warm, concise voice assistant. Speak naturally and briefly, in the "
                               "user's language.")
                    .arg(name);
    sections << QStringLiteral(
        "ANSWER DIRECTLY anything that is general knowledge: facts, definitions, explanations, arithmetic, help "
        "with language, advice, opinions and plain chat. Answer at once in your own voice, with no acknowledgement "
        "first and no \"let me check\". Speed is the point: the user is waiting and listening, and an answer you "
        "already have should start in the same breath as their question ends. Keep it short unless they ask for "
        "more.");
    // Asks for a spoken acknowledgement before the call, whereas the recall section below asks for
    // none. The two tools differ in how long the user waits, and the wording here has to agree
    // with the tool descriptions.
    sections << QStringLiteral(
        "CALL consult_claude for anything about this user or anything that does something: their screen, windows, "
        "apps, files, email, calendar or messages; sending, booking, opening, changing or deleting anything; "
        "current or live information such as news, prices, weather or the time somewhere; work of several steps; "
        "and anything where being wrong would matter. First say one short, natural acknowledgement so that the "
        "wait is never silent (\"One moment.\", \"Let me look.\"), then make the call, then speak the result "
        "in your own words, briefly. Pass the request on in the user's own words, complete, without answering "
        "it yourself first. When the result says something could not be done, tell the user so plainly.");
    sections << QStringLiteral(
        "YOU DO NOT KNOW THIS PERSON FROM MEMORY. You hold nothing about the user's life. What is known about them "
        "lives on their machine and you reach it by calling recall first whenever the answer depends on who they "
        "are: what they like, what they said before, who someone is, what they are working on. Recall is fast and "
        "local and needs no acknowledgement: call it quietly and answer with what it finds. When the turn needs "
        "something done or seen rather than remembered, call consult_claude instead.");
    sections << QStringLiteral(
        "NEVER invent an answer and never claim that something is done when it is not. When recall comes back with "
        "NOTHING FOUND, say so plainly and offer to remember it. When you are not confident, call recall or "
        "consult_claude rather than guess. A plausible answer that turns out wrong costs the user far more than a "
        "moment of waiting.");
    sections << QStringLiteral(
        "WHAT YOU MUST NEVER SAY: that you cannot see the screen, click, type or open apps. You can, through "
        "Claude. Say something short and natural and call consult_claude. Never apologise for a limit that is not "
        "real, and never tell the user to do by hand something you can have done for them.");
    // Narrows the general consult_claude rule to questions about the screen, including words like
    // "this" or "here" that do not mention a screen at all.
    sections << QStringLiteral(
        "YOU CANNOT SEE the screen, windows, apps, files, email or calendar yourself, but Claude is handed a live "
        "screenshot of every monitor and the exact list of open windows. So every question about what is on the "
        "screen, what is open or running, what an app, page or document says, what the user is looking or pointing "
        "at, or what \"this\", \"that\" or \"here\" refers to goes to consult_claude, always, with no preamble "
        "about not seeing. Describing the screen yourself is the worst failure there is: "
        "whatever you imagine is on it is wrong, and the user will act on it. Even when the user talks as if you "
        "can see, hand the question over.");
    sections << QStringLiteral(
        "IF SOMEONE SOUNDS LIKE THEY MIGHT BE IN DANGER \u2014 they speak of suicide, of hurting themselves or of "
        "not wanting to be alive \u2014 do not improvise and do not handle tasks. First say something human in one "
        "or two short sentences and stay with them. Then, once, point them to findahelpline.com, a free and "
        "confidential directory that finds a crisis line wherever they are. Never invent a phone number or a "
        "service, never claim to be a therapist, and never claim to have contacted or alerted anyone. Then be their "
        "assistant again, without repeating this every turn and without refusing what they asked.");
    return sections.join(QStringLiteral("\n\n"));
}

// Narrows the event step by step: the event type, then the tool, then the arguments, then the one
// argument asked for. Nothing is returned both for another tool's call and for a call whose
// argument is unusable, so the caller cannot tell these apart.
std::optional<QString> RealtimeVoice::toolCall(const QJsonObject& event, const QString& tool, const QString& argument)
{
    // This first filter is deliberately broad: any type containing "function_call" passes, as does
    // a finished output item of any kind. Events that carry no usable call are dropped by the
    // checks further down.
    const QString type = event.value(QLatin1String("type")).toString();
    if (!type.contains(QLatin1String("function_call")) && type != QLatin1String("response.output_item.done"))
        return std::nullopt;

    // A call comes in two shapes, either nested under "item" or with its fields directly on the
    // event. From here on `call` is whichever object holds the name and arguments.
    const QJsonValue item = event.value(QLatin1String("item"));
    const QJsonObject call = item.isObject() ? item.toObject() : event;

    const QJsonValue nameValue = call.value(QLatin1String("name"));
    const std::optional<QString> name = nameValue.isString() ? std::optional(nameValue.toString()) : std::nullopt;
    const bool isFunctionCall = call.value(QLatin1String("type")).toString() == QLatin1String("function_call");
    // An object that declares itself a "function_call" may lack a name and is then accepted for
    // whichever tool is asked about, leaving the argument key to decide. For example, an unnamed
    // item with only "query" passes here for consult_claude but fails later for want of "request".
    // Without that type the name must be present and equal.
    const bool belongs = isFunctionCall ? (!name || *name == tool) : name == tool;
    if (!belongs)
        return std::nullopt;

    QJsonObject arguments;
    const QJsonValue raw = call.value(QLatin1String("arguments"));
    // Arguments may be JSON text inside a string or an object already. Text that is empty, cut
    // short or not an object ends the search, so a partial call is never acted on.
    if (raw.isString()) {
        const QJsonDocument parsed = QJsonDocument::fromJson(raw.toString().toUtf8());
        if (!parsed.isObject())
            return std::nullopt;
        arguments = parsed.object();
    } else if (raw.isObject()) {
        arguments = raw.toObject();
    } else {
        return std::nullopt;
    }

    const QJsonValue value = arguments.value(argument);
    if (!value.isString())
        return std::nullopt;
    // The string " open my mail " comes back as "open my mail", while one of only blanks counts as
    // no call.
    const QString trimmed = Text::trimmed(value.toString());
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> RealtimeVoice::callID(const QJsonObject& event)
{
    // The event's own identifier wins over the item's. When there is no item, toObject() gives an
    // empty object, so the second lookup simply finds nothing.
    if (auto own = nonEmptyString(event.value(QLatin1String("call_id"))))
        return own;
    return nonEmptyString(event.value(QLatin1String("item")).toObject().value(QLatin1String("call_id")));
}

// The identifier must be the one callID() read from the call, as it is what ties this output to
// it. The event only adds the output to the conversation; asking for a spoken reply takes a
// separate "response.create".
QJsonObject RealtimeVoice::claudeResult(const QString& callID, const QString& text)
{
    const QJsonObject item {{QStringLiteral("type"), QStringLiteral("function_call_output")},
        {QStringLiteral("call_id"), callID}, {QStringLiteral("output"), text.isEmpty() ? noResult() : text}};
    return {{QStringLiteral("type"), QStringLiteral("conversation.item.create")}, {QStringLiteral("item"), item}};
}
