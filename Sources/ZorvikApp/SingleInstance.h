// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QLocalServer;
class QLocalSocket;

// One Zorvik per user. The first launch takes a lock in the user's runtime folder and keeps it while it runs;
// a later launch finds the lock taken and asks the holder, through a socket beside the lock, to show itself.
//
// The lock is an flock() on an open file: the kernel releases it however the holder ends, so a crashed first
// launch never blocks the next one, and whoever holds the lock may remove a socket file left behind. Both ends
// check that the other is the same user (the runtime folder is private to the user as well).
class SingleInstance final : public QObject {
public:
    enum class Claim {
        first, // this launch holds the lock: it is the application
        handedOver, // another launch runs and has shown itself
        noAnswer, // another launch holds the lock but did not answer in time
        unchecked, // the folder cannot hold the lock: this launch runs without the check
    };

    // How long a later launch waits for the first one to listen and answer (it may be starting up itself).
    static constexpr std::chrono::milliseconds answerWait {15000};

    // The lock and socket live in `folder`, normally the user's runtime folder.
    explicit SingleInstance(QString folder);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // $XDG_RUNTIME_DIR, or the toolkit's private fallback for it.
    static QString runtimeFolder();

    // Takes the lock or, when another launch holds it, asks that one to show itself. Blocks for at most
    // `answerWait`; needs no application object.
    Claim claim(std::chrono::milliseconds wait = answerWait);

    // Once `claim()` said `first`: listens for later launches and calls `onShow` on this thread for each one.
    // Needs the application object. False when the socket cannot be made (later launches then get no answer).
    bool listen(std::function<void()> onShow);
    // Stops answering later launches (before the application object goes); the lock stays until destruction.
    void stopListening();

    QString lockPath() const;
    QString socketPath() const;

private:
    bool tryLock();
    Claim askHolder(std::chrono::milliseconds wait);
    void serve(QLocalSocket* socket);

    const QString folder;
    int lockFd = -1;
    QLocalServer* server = nullptr;
    std::function<void()> onShow;
};
