// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeClipOutput.h"

// Hands out silent players and tracks them weakly, so a player lives only as long as someone else
// holds it. Players report their starts and interrupted stops through a reference to the output,
// which must outlive them. Each side has its own mutex, and `play` takes the output's while
// holding the player's. Output code must therefore not lock a player under its own lock, which is
// why it gathers the live players first.
std::shared_ptr<ClipPlayer> FakeClipOutput::makePlayer(const QByteArray& bytes, Finished finished)
{
    std::lock_guard guard(lock);
    // Counts requests, also those refused below as undecodable.
    ++made;
    if (bytes.isEmpty() || bytes.startsWith(undecodable()))
        return nullptr;
    auto player = std::make_shared<FakeClipPlayer>(*this, bytes, std::move(finished));
    players.push_back(player);
    return player;
}

void FakeClipOutput::setRefusePlay(bool refuse)
{
    std::lock_guard guard(lock);
    refusePlay = refuse;
}

QByteArrayList FakeClipOutput::started() const
{
    std::lock_guard guard(lock);
    return startedClips;
}

QByteArrayList FakeClipOutput::playing() const
{
    std::vector<std::shared_ptr<FakeClipPlayer>> alive;
    {
        std::lock_guard guard(lock);
        for (const auto& weak : players)
            if (auto player = weak.lock())
                alive.push_back(player);
    }
    QByteArrayList result;
    for (const auto& player : alive)
        if (player->isPlaying())
            result.append(player->bytes());
    return result;
}

int FakeClipOutput::stoppedWhilePlaying() const
{
    std::lock_guard guard(lock);
    return stoppedCount;
}

int FakeClipOutput::madeCount() const
{
    std::lock_guard guard(lock);
    return made;
}

bool FakeClipOutput::finish(const QByteArray& bytes)
{
    std::vector<std::shared_ptr<FakeClipPlayer>> alive;
    {
        std::lock_guard guard(lock);
        for (const auto& weak : players)
            if (auto player = weak.lock())
                alive.push_back(player);
    }
    // With two playing clips of equal bytes, one call ends only the one made first.
    for (const auto& player : alive)
        if (player->bytes() == bytes && player->playToEnd())
            return true;
    return false;
}

FakeClipPlayer::FakeClipPlayer(FakeClipOutput& output, QByteArray bytes, ClipOutput::Finished finished)
    : output(output)
    , clip(std::move(bytes))
    , finished(std::move(finished))
{
}

bool FakeClipPlayer::play()
{
    {
        // A refusal leaves `started` unset, so the same player can be tried again later.
        std::lock_guard guard(output.lock);
        if (output.refusePlay)
            return false;
    }
    std::lock_guard guard(lock);
    // A player starts once; it cannot be replayed after a stop or its end.
    if (started)
        return false;
    started = playing = true;
    std::lock_guard outputGuard(output.lock);
    output.startedClips.append(clip);
    return true;
}

void FakeClipPlayer::stop()
{
    bool wasPlaying = false;
    {
        std::lock_guard guard(lock);
        // The exchange makes a second stop count nothing.
        wasPlaying = std::exchange(playing, false);
        // A stopped clip never reports its end.
        finished = nullptr;
    }
    if (wasPlaying) {
        std::lock_guard guard(output.lock);
        ++output.stoppedCount;
    }
}

bool FakeClipPlayer::isPlaying() const
{
    std::lock_guard guard(lock);
    return playing;
}

bool FakeClipPlayer::playToEnd()
{
    ClipOutput::Finished done;
    {
        std::lock_guard guard(lock);
        if (!playing)
            return false;
        playing = false;
        // Taking the callback out makes it run at most once, and calling it after unlocking lets
        // it use this player again.
        done = std::exchange(finished, nullptr);
    }
    if (done)
        done(this);
    return true;
}
