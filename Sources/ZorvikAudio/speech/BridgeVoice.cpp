// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/speech/BridgeVoice.h"

#include "ZorvikAudio/Characters.h"
#include "ZorvikKit/Text.h"

namespace {

bool isSentenceMark(const QString& character)
{
    return character == u"." || character == u"!" || character == u"?";
}

} // namespace

std::shared_ptr<BridgeVoice> BridgeVoice::create(std::shared_ptr<ClipOutput> output)
{
    return std::shared_ptr<BridgeVoice>(new BridgeVoice(std::move(output)));
}

BridgeVoice::BridgeVoice(std::shared_ptr<ClipOutput> output)
    : output(std::move(output))
{
}

// Counts user-visible characters, so a cut never falls inside one. A text of exactly 140
// characters stays whole, and so does a longer one without a suitable sentence end.
QStringList BridgeVoice::sentenceChunks(const QString& text)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return {};
    const QStringList characters = userCharacters(trimmed);
    if (characters.size() <= longReply)
        return {trimmed};
    // A mark followed by a blank ends the first sentence; marks inside numbers ("3.5") or an ellipsis do not.
    for (qsizetype i = shortestHead - 1; i + 1 < characters.size(); ++i) {
        // The search starts at index 15, so the head has at least 16 characters. A full stop at
        // index 20 followed by a blank gives a head of 21 characters, and the rest becomes the
        // tail.
        if (!isSentenceMark(characters[i]) || !characters[i + 1].front().isSpace())
            continue;
        const QString head = characters.mid(0, i + 1).join(QString());
        const QString tail = Text::trimmed(characters.mid(i + 1).join(QString()));
        return tail.isEmpty() ? QStringList {head} : QStringList {head, tail};
    }
    return {trimmed};
}

// Resets the state under the lock, then sends the requests without it. From there resolved()
// stores each answer, startNext() plays the chunk that is due, finished() moves on to the next
// one, and failOver() ends the reply when a chunk cannot be played.
void BridgeVoice::speak(const QString& text, Fetch fetch, Fallback handOver)
{
    const QStringList chunks = sentenceChunks(text);
    // Blank text or a missing fetch leaves an earlier reply running and does not call the
    // hand-over.
    if (chunks.isEmpty() || !fetch)
        return;
    quint64 mine = 0;
    std::vector<FetchTask> oldTasks;
    std::shared_ptr<ClipPlayer> oldPlayer;
    {
        std::lock_guard guard(lock);
        // Callbacks of the earlier reply carry the old number, so they change nothing from here
        // on.
        mine = ++epoch;
        parts = chunks;
        fetched.clear();
        playIndex = 0;
        active = true;
        starting = false;
        fallback = std::move(handOver);
        oldTasks = std::exchange(fetchTasks, {});
        oldPlayer = std::exchange(player, nullptr);
    }
    // Cancelled outside the lock, because cancelling can run the continuation that calls
    // resolved(), which takes the same lock.
    for (FetchTask& task : oldTasks)
        task.request.cancel();
    if (oldPlayer)
        oldPlayer->stop();

    // Every chunk is asked for at once; the answers are handled on the shared pool.
    std::vector<FetchTask> tasks;
    const std::weak_ptr<BridgeVoice> weak = weak_from_this();
    for (int index = 0; index < chunks.size(); ++index) {
        Request request = fetch(chunks[index]);
        // The continuation takes the future itself rather than its value, so it also runs for a
        // failed request, where result() throws.
        QFuture<void> handled = request.then(QtFuture::Launch::Async, [weak, index, mine](Request done) {
            std::optional<QByteArray> audio;
            try {
                if (done.resultCount() > 0)
                    audio = done.result();
            } catch (...) {
                // A failed request is a chunk without audio.
            }
            if (auto self = weak.lock())
                self->resolved(index, std::move(audio), mine);
        });
        // A cancelled request skips the continuation above; this one reports it as a chunk without
        // audio.
        QFuture<void> canceled = handled.onCanceled([weak, index, mine] {
            if (auto self = weak.lock())
                self->resolved(index, std::nullopt, mine);
        });
        tasks.push_back({std::move(request), std::move(handled), std::move(canceled)});
    }
    bool superseded = false;
    {
        std::lock_guard guard(lock);
        // A newer speak() or a stop() may have run while the requests were being made. It could
        // not see these tasks, so they are cancelled here instead of being stored.
        superseded = epoch != mine;
        if (!superseded)
            fetchTasks = tasks;
    }
    if (superseded)
        for (FetchTask& task : tasks)
            task.request.cancel();
}

void BridgeVoice::resolved(int index, std::optional<QByteArray> audio, quint64 myEpoch)
{
    bool startNow = false;
    {
        std::lock_guard guard(lock);
        if (epoch != myEpoch)
            return;
        if (audio && audio->isEmpty())
            audio.reset();
        // An entry without audio means the request was answered in vain; no entry means it is
        // still under way.
        fetched[index] = std::move(audio);
        // If chunk 1 arrives while playIndex is 0, it is only stored, and finished() starts it
        // later.
        startNow = index == playIndex && !player && active;
    }
    if (startNow)
        startNext(myEpoch);
}

void BridgeVoice::startNext(quint64 myEpoch)
{
    std::optional<QByteArray> audio;
    int index = 0;
    {
        std::lock_guard guard(lock);
        // Checked afresh because the lock was released since the caller looked. Setting `starting`
        // below reserves the chunk while its player is built without the lock.
        if (epoch != myEpoch || !active || starting || player || playIndex >= parts.size()
            || !fetched.contains(playIndex))
            return;
        index = playIndex;
        audio = fetched[index];
        starting = true;
    }
    std::shared_ptr<ClipPlayer> candidate;
    if (audio) {
        const std::weak_ptr<BridgeVoice> weak = weak_from_this();
        candidate = output->makePlayer(*audio, [weak](ClipPlayer* done) {
            if (auto self = weak.lock())
                self->finished(done);
        });
    }
    bool started = false;
    {
        std::lock_guard guard(lock);
        // Leaves before touching `starting`, which by now belongs to the newer reply.
        if (epoch != myEpoch)
            return; // a newer reply or a stop won; the new player is dropped unplayed
        starting = false;
        if (candidate) {
            // The player is stored before play() and the lock is held throughout, so an end
            // reported from another thread waits and then finds its clip.
            player = candidate;
            started = player->play();
            if (!started)
                player.reset();
        }
    }
    // Covers a chunk without audio, bytes that cannot be decoded and a player that refuses to
    // start.
    if (!started)
        failOver(index, myEpoch);
}

void BridgeVoice::finished(ClipPlayer* finishedPlayer)
{
    std::shared_ptr<ClipPlayer> done;
    bool next = false;
    quint64 current = 0;
    {
        std::lock_guard guard(lock);
        // The pointer must match the current player, so a late report from a replaced clip cannot
        // advance the new reply.
        if (!player || player.get() != finishedPlayer)
            return;
        done = std::exchange(player, nullptr);
        ++playIndex;
        current = epoch;
        // If the next chunk has not arrived, nothing starts here; with no player left and
        // playIndex raised, resolved() starts it on arrival.
        if (playIndex < parts.size())
            next = fetched.contains(playIndex);
        else
            active = false;
    }
    if (next)
        startNext(current);
}

void BridgeVoice::failOver(int from, quint64 myEpoch)
{
    QString rest;
    Fallback handOver;
    std::vector<FetchTask> tasks;
    {
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active)
            return;
        active = false;
        // A failure at chunk 0 hands over head and tail joined by a blank; a failure at chunk 1
        // hands over the tail alone.
        rest = parts.mid(from).join(u' ');
        // Taken out under the lock and called after it, so the hand-over happens at most once per
        // reply and may itself call into this object.
        handOver = std::exchange(fallback, nullptr);
        tasks = std::exchange(fetchTasks, {});
    }
    for (FetchTask& task : tasks)
        task.request.cancel();
    if (handOver && !rest.isEmpty())
        handOver(rest);
}

void BridgeVoice::stop()
{
    std::vector<FetchTask> tasks;
    std::shared_ptr<ClipPlayer> stopped;
    {
        std::lock_guard guard(lock);
        ++epoch;
        active = false;
        starting = false;
        parts.clear();
        fetched.clear();
        playIndex = 0;
        fallback = nullptr;
        tasks = std::exchange(fetchTasks, {});
        stopped = std::exchange(player, nullptr);
    }
    for (FetchTask& task : tasks)
        task.request.cancel();
    if (stopped)
        stopped->stop();
}

bool BridgeVoice::isSpeaking() const
{
    std::lock_guard guard(lock);
    // `active` also covers the wait for audio, before the first clip and between two clips.
    return active || (player && player->isPlaying());
}
