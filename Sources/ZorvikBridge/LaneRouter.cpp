// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/LaneRouter.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

// Picks the lane for an utterance by matching its normalised words against fixed tables. lane()
// prefers a lane pinned by the environment and otherwise uses route(), which normalises the text
// and runs a chain of tests where the first hit decides, so their order matters as much as the
// tables. Phrase tables are searched through copies with a blank on both ends, built once from the
// public tables, while the sets are looked up by whole utterance or single word. Comparison is
// exact, so table entries must have the form normalized() produces.
QStringList padded(const QStringList& phrases)
{
    QStringList out;
    out.reserve(phrases.size());
    for (const QString& phrase : phrases)
        out.append(u' ' + phrase + u' ');
    return out;
}

// Whole-word phrase search: both sides are normalised, so blanks mark every word boundary.
bool containsAny(const QString& normalized, const QStringList& paddedPhrases)
{
    // Padding the text as well lets its first and last words match: "open safari" becomes " open
    // safari ", which contains " open ", while "reopen safari" does not.
    const QString text = u' ' + normalized + u' ';
    for (const QString& phrase : paddedPhrases)
        if (text.contains(phrase))
            return true;
    return false;
}

// Expects a non-empty cluster, since cluster[0] is read unchecked. A letter outside the 16-bit
// range is stored as two surrogates, and either half alone would not count as a letter, so the
// pair is joined first. An unpaired surrogate is returned as it is and ends up as a blank in
// normalized().
char32_t firstCodePoint(QStringView cluster)
{
    if (cluster.size() >= 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
        return QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return cluster[0].unicode();
}

// The padded copy is made on the first call and reused, so route() doesn't rebuild a long list for
// each utterance. Initialisation of a local static is thread-safe.
const QStringList& paddedGroundedMarkers()
{
    static const QStringList phrases = padded(LaneRouter::groundedMarkers());
    return phrases;
}

const QStringList& paddedConversationalMarkers()
{
    static const QStringList phrases = padded(LaneRouter::conversationalMarkers());
    return phrases;
}

// A QSet yields its values in no fixed order, which does no harm here because containsAny() only
// asks whether some phrase occurs.
const QStringList& paddedGroundingPronouns()
{
    static const QStringList phrases = padded(LaneRouter::groundingPronouns().values());
    return phrases;
}

} // namespace

// These match only when they are the entire utterance: "wait" alone is chatter, but "wait for the
// download" misses this set and goes on to the marker tables.
const QSet<QString>& LaneRouter::conversationalWhole()
{
    static const QSet<QString> entries {
        u"hey"_s,
        u"hi"_s,
        u"hello"_s,
        u"yo"_s,
        u"hey zorvik"_s,
        u"hi zorvik"_s,
        u"thanks"_s,
        u"thank you"_s,
        u"cheers"_s,
        u"sorry"_s,
        u"sorry what"_s,
        u"pardon"_s,
        u"huh"_s,
        u"what"_s,
        u"yes"_s,
        u"yeah"_s,
        u"yep"_s,
        u"no"_s,
        u"nope"_s,
        u"ok"_s,
        u"okay"_s,
        u"alright"_s,
        u"sure"_s,
        u"cool"_s,
        u"nice"_s,
        u"great"_s,
        u"perfect"_s,
        u"awesome"_s,
        u"wow"_s,
        u"stop"_s,
        u"wait"_s,
        u"hold on"_s,
        u"hang on"_s,
        u"shut up"_s,
        u"quiet"_s,
        u"never mind"_s,
        u"nevermind"_s,
        u"forget it"_s,
        u"go on"_s,
        u"keep going"_s,
        u"again"_s,
        u"say that again"_s,
        u"repeat that"_s,
        u"really"_s,
        u"seriously"_s,
        u"who are you"_s,
        u"how are you"_s,
        u"hows it going"_s,
        u"whats up"_s,
    };
    return entries;
}

// Matching is by whole words, so a plural or another verb form needs its own entry: "open" does
// not match "opening". One hit anywhere in the utterance is enough, which makes a very common word
// added here pull many sentences into the classic lane.
const QStringList& LaneRouter::groundedMarkers()
{
    static const QStringList entries {
        u"screen"_s,
        u"screens"_s,
        u"monitor"_s,
        u"monitors"_s,
        u"display"_s,
        u"window"_s,
        u"windows"_s,
        u"tab"_s,
        u"tabs"_s,
        u"page"_s,
        u"popup"_s,
        u"dialog"_s,
        u"sidebar"_s,
        u"toolbar"_s,
        u"menu bar"_s,
        u"notification"_s,
        u"notifications"_s,
        u"icon"_s,
        u"button"_s,
        u"cursor"_s,
        u"pointer"_s,
        u"screenshot"_s,
        u"visible"_s,
        u"showing"_s,
        u"on screen"_s,
        u"this page"_s,
        u"this window"_s,
        u"this tab"_s,
        u"this file"_s,
        u"this error"_s,
        u"this code"_s,
        u"this thing"_s,
        u"what is this"_s,
        u"whats this"_s,
        u"what does this"_s,
        u"what does that"_s,
        u"read this"_s,
        u"read that"_s,
        u"explain this"_s,
        u"explain that"_s,
        u"fix this"_s,
        u"fix that"_s,
        u"translate this"_s,
        u"summarize this"_s,
        u"summarise this"_s,
        u"look at"_s,
        u"looking at"_s,
        u"point at"_s,
        u"point to"_s,
        u"show me"_s,
        u"over here"_s,
        u"right here"_s,
        u"click here"_s,
        u"what am i"_s,
        u"where"_s,
        u"how do i"_s,
        u"walk me through"_s,
        u"open"_s,
        u"close"_s,
        u"quit"_s,
        u"launch"_s,
        u"run"_s,
        u"execute"_s,
        u"install"_s,
        u"uninstall"_s,
        u"update"_s,
        u"restart"_s,
        u"reboot"_s,
        u"shut down"_s,
        u"click"_s,
        u"tap"_s,
        u"press"_s,
        u"type"_s,
        u"paste"_s,
        u"copy"_s,
        u"cut"_s,
        u"delete"_s,
        u"remove"_s,
        u"rename"_s,
        u"drag"_s,
        u"scroll"_s,
        u"zoom"_s,
        u"select"_s,
        u"save"_s,
        u"download"_s,
        u"upload"_s,
        u"share"_s,
        u"print"_s,
        u"export"_s,
        u"attach"_s,
        u"search"_s,
        u"google"_s,
        u"look up"_s,
        u"find"_s,
        u"go to"_s,
        u"switch to"_s,
        u"play"_s,
        u"pause"_s,
        u"skip"_s,
        u"mute"_s,
        u"volume"_s,
        u"brightness"_s,
        u"wifi"_s,
        u"bluetooth"_s,
        u"email"_s,
        u"emails"_s,
        u"mail"_s,
        u"inbox"_s,
        u"unread"_s,
        u"message"_s,
        u"messages"_s,
        u"imessage"_s,
        u"text"_s,
        u"slack"_s,
        u"reply"_s,
        u"forward"_s,
        u"send"_s,
        u"draft"_s,
        u"compose"_s,
        u"call"_s,
        u"dm"_s,
        u"whatsapp"_s,
        u"discord"_s,
        u"calendar"_s,
        u"meeting"_s,
        u"meetings"_s,
        u"event"_s,
        u"schedule"_s,
        u"appointment"_s,
        u"invite"_s,
        u"remind"_s,
        u"reminder"_s,
        u"alarm"_s,
        u"timer"_s,
        u"time"_s,
        u"flight"_s,
        u"book"_s,
        u"order"_s,
        u"buy"_s,
        u"pay"_s,
        u"invoice"_s,
        u"receipt"_s,
        u"budget"_s,
        u"file"_s,
        u"files"_s,
        u"folder"_s,
        u"document"_s,
        u"doc"_s,
        u"docs"_s,
        u"pdf"_s,
        u"spreadsheet"_s,
        u"note"_s,
        u"notes"_s,
        u"my day"_s,
        u"my week"_s,
        u"my name"_s,
        u"weather"_s,
        u"news"_s,
        u"stock"_s,
        u"stocks"_s,
        u"price"_s,
        u"traffic"_s,
        u"score"_s,
        u"scores"_s,
        u"tomorrow"_s,
        u"tonight"_s,
        u"code"_s,
        u"repo"_s,
        u"git"_s,
        u"commit"_s,
        u"branch"_s,
        u"pull request"_s,
        u"deploy"_s,
        u"build"_s,
        u"bug"_s,
        u"error"_s,
        u"terminal"_s,
        u"console"_s,
        u"log"_s,
        u"logs"_s,
        u"server"_s,
        u"database"_s,
        u"xcode"_s,
        u"vscode"_s,
        u"figma"_s,
        u"github"_s,
        u"safari"_s,
        u"chrome"_s,
        u"browser"_s,
        u"finder"_s,
        u"spotify"_s,
        u"music"_s,
        u"song"_s,
        u"playlist"_s,
        u"youtube"_s,
        u"netflix"_s,
        u"photos"_s,
        u"maps"_s,
        u"notion"_s,
        u"remember"_s,
        u"forget"_s,
        u"recall"_s,
        u"memorize"_s,
        u"keep in mind"_s,
        u"from now on"_s,
        u"next time"_s,
        u"last time"_s,
        u"i prefer"_s,
        u"what did i"_s,
        u"did i tell you"_s,
        u"you said earlier"_s,
    };
    return entries;
}

// Consulted only after the grounded markers have missed, so an entry here can't win over one
// there: "what about my calendar" contains "what about" but goes to the classic lane because of
// "calendar".
const QStringList& LaneRouter::conversationalMarkers()
{
    static const QStringList entries {
        u"hi"_s,
        u"hey"_s,
        u"hello"_s,
        u"yo"_s,
        u"hiya"_s,
        u"howdy"_s,
        u"sup"_s,
        u"good morning"_s,
        u"good afternoon"_s,
        u"good evening"_s,
        u"how are you"_s,
        u"how are ya"_s,
        u"hows it going"_s,
        u"how is it going"_s,
        u"you there"_s,
        u"are you there"_s,
        u"can you hear me"_s,
        u"thanks"_s,
        u"thank you"_s,
        u"cheers"_s,
        u"no worries"_s,
        u"cool"_s,
        u"nice"_s,
        u"awesome"_s,
        u"amazing"_s,
        u"great"_s,
        u"perfect"_s,
        u"sweet"_s,
        u"haha"_s,
        u"lol"_s,
        u"wow"_s,
        u"hmm"_s,
        u"yeah"_s,
        u"yep"_s,
        u"yup"_s,
        u"nope"_s,
        u"exactly"_s,
        u"fair enough"_s,
        u"makes sense"_s,
        u"got it"_s,
        u"gotcha"_s,
        u"i see"_s,
        u"my bad"_s,
        u"oops"_s,
        u"what about"_s,
        u"how about"_s,
        u"and then"_s,
        u"go on"_s,
        u"keep going"_s,
        u"tell me more"_s,
        u"say more"_s,
        u"why"_s,
        u"why not"_s,
        u"really"_s,
        u"seriously"_s,
        u"for real"_s,
        u"are you sure"_s,
        u"you sure"_s,
        u"what do you think"_s,
        u"your opinion"_s,
        u"wait what"_s,
        u"sorry what"_s,
        u"come again"_s,
        u"pardon"_s,
        u"huh"_s,
        u"say that again"_s,
        u"repeat that"_s,
        u"joke"_s,
        u"funny"_s,
        u"sing"_s,
        u"story"_s,
        u"guess"_s,
        u"who are you"_s,
        u"what are you"_s,
        u"your name"_s,
        u"yourself"_s,
        u"how old are you"_s,
        u"do you like"_s,
        u"do you dream"_s,
        u"are you alive"_s,
        u"are you real"_s,
        u"favorite"_s,
        u"favourite"_s,
    };
    return entries;
}

// Compared with the first word only. Contracted forms are listed without the apostrophe, as
// normalized() leaves them. "where" needs no entry, because it is a grounded marker and route()
// has already returned by then.
const QSet<QString>& LaneRouter::questionOpeners()
{
    static const QSet<QString> entries {
        u"what"_s,
        u"whats"_s,
        u"who"_s,
        u"whos"_s,
        u"when"_s,
        u"why"_s,
        u"how"_s,
        u"hows"_s,
        u"is"_s,
        u"are"_s,
        u"was"_s,
        u"were"_s,
        u"do"_s,
        u"does"_s,
        u"did"_s,
        u"can"_s,
        u"could"_s,
        u"would"_s,
        u"should"_s,
        u"will"_s,
    };
    return entries;
}

// Words that refer to something outside the sentence. They serve twice: isShortOpenQuestion()
// rejects a question containing one, and route() sends an utterance with one to the classic lane
// if no earlier test has decided.
const QSet<QString>& LaneRouter::groundingPronouns()
{
    static const QSet<QString> entries {
        u"my"_s,
        u"mine"_s,
        u"our"_s,
        u"this"_s,
        u"that"_s,
        u"these"_s,
        u"those"_s,
        u"it"_s,
        u"here"_s,
        u"there"_s,
    };
    return entries;
}

std::optional<VoiceLane> LaneRouter::pinnedLane(const QProcessEnvironment& env)
{
    // An unset variable reads as an empty string, which matches neither group and so pins nothing.
    // Unrecognised text has the same effect.
    const QString value = env.value(u"HALVO_REALTIME"_s).trimmed().toLower();
    if (value == u"0" || value == u"off" || value == u"no" || value == u"false")
        return VoiceLane::classic;
    if (value == u"1" || value == u"on" || value == u"yes" || value == u"true")
        return VoiceLane::realtime;
    return std::nullopt;
}

// Each test sees only what the earlier ones let through. For example, "hi open safari" is classic
// through "open" despite the greeting, "how tall is everest" is realtime as a short question, and
// "is it raining" is classic through the pronoun "it".
VoiceLane LaneRouter::route(const QString& utterance)
{
    const QString n = normalized(utterance);
    // Silence or pure punctuation such as "?!" leaves no words to judge and goes to the classic
    // lane.
    if (n.isEmpty())
        return VoiceLane::classic;
    // Must come before the grounded markers: "forget it" is listed here, while "forget" is a
    // grounded marker that would otherwise claim it.
    if (conversationalWhole().contains(n))
        return VoiceLane::realtime;
    if (containsAny(n, paddedGroundedMarkers()))
        return VoiceLane::classic;
    if (containsAny(n, paddedConversationalMarkers()))
        return VoiceLane::realtime;
    if (isShortOpenQuestion(n))
        return VoiceLane::realtime;
    if (containsAny(n, paddedGroundingPronouns()))
        return VoiceLane::classic;
    // With no table hit the utterance counts as general talk, as in "tell us about volcanoes".
    return VoiceLane::realtime;
}

VoiceLane LaneRouter::lane(const QString& utterance, const QProcessEnvironment& env)
{
    // The argument of value_or() is evaluated first, so route() runs even when a lane is pinned
    // and its result is then dropped.
    return pinnedLane(env).value_or(route(utterance));
}

// Works on grapheme clusters, so a letter and its combining marks are kept or replaced together.
// "What's up?!" becomes "whats up": the apostrophe vanishes, the blank stays, "?" adds a blank,
// "!" adds none after it, and the end is trimmed.
QString LaneRouter::normalized(const QString& text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    // toNextBoundary() returns -1 once the text is used up. start has to move on before the skips
    // below, or a skipped cluster would be glued to the next one.
    for (qsizetype end = clusters.toNextBoundary(); end != -1; end = clusters.toNextBoundary()) {
        const QStringView cluster = QStringView(lower).sliced(start, end - start);
        start = end;
        if (cluster.isEmpty())
            continue;
        // Both the straight and the typographic apostrophe are dropped without leaving a blank, so
        // a contraction stays one word and can match entries such as "whats up".
        if (cluster == u"'" || cluster == u"\u2019")
            continue;
        if (QChar::isLetterOrNumber(firstCodePoint(cluster)))
            out += cluster;
        else if (!out.endsWith(u' '))
            out += u' ';
    }
    // Leading punctuation leaves a blank because the output was still empty. Without trimming, the
    // whole-utterance lookup in route() would miss.
    while (out.startsWith(u' '))
        out.remove(0, 1);
    while (out.endsWith(u' '))
        out.chop(1);
    return out;
}

// Expects normalised text, where blanks are the only separators. "how tall is mount everest" has
// five words and passes; a sixth word would fail the limit.
bool LaneRouter::isShortOpenQuestion(const QString& normalized)
{
    const QStringList words = normalized.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > maxShortQuestionWords)
        return false;
    if (!questionOpeners().contains(words.first()))
        return false;
    // A pronoun at any position disqualifies the question: "is it raining" has a listed opener and
    // three words, but "it" makes this false.
    for (const QString& word : words)
        if (groundingPronouns().contains(word))
            return false;
    return true;
}
