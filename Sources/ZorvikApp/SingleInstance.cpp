// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/SingleInstance.h"

#include "ZorvikKit/Log.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QByteArray showRequest = "show\n";
const QByteArray shownAnswer = "shown\n";
// A request is one short line; a peer that sends more, or nothing for this long, is dropped.
constexpr qint64 longestRequest = 64;
constexpr auto requestWait = 5s;
// How often a later launch looks again while the first one is not listening yet.
constexpr auto connectPause = 100ms;

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::getuid();
}

// Reads until a line feed, the deadline or the end of the stream.
QByteArray readLine(int fd, std::chrono::steady_clock::time_point deadline)
{
    QByteArray line;
    while (!line.endsWith('\n') && line.size() < longestRequest) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            break;
        pollfd ready {fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[longestRequest];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        line.append(buffer, got);
    }
    return line;
}

} // namespace

SingleInstance::SingleInstance(QString folder)
    : folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes first, so that whoever takes the lock next finds nothing of ours.
    stopListening();
    if (lockFd >= 0)
        ::close(lockFd);
}

void SingleInstance::stopListening()
{
    delete server; // closing removes the socket file
    server = nullptr;
}

QString SingleInstance::runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::lockPath() const
{
    return folder + QStringLiteral("/zorvik.lock");
}

QString SingleInstance::socketPath() const
{
    return folder + QStringLiteral("/zorvik.socket");
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds wait)
{
    if (lockFd >= 0)
        return Claim::first;
    if (folder.isEmpty()) {
        Log::write(QStringLiteral("[ZorvikApp] no runtime folder: not checking for another running Zorvik"));
        return Claim::unchecked;
    }
    // Close-on-exec: the brain and anything else started from here must not inherit (and so keep) the lock.
    lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        Log::write(QStringLiteral("[ZorvikApp] cannot open %1 (%2): not checking for another running Zorvik")
                       .arg(Log::escaped(lockPath()), QString::fromLocal8Bit(std::strerror(errno))));
        return Claim::unchecked;
    }
    if (tryLock())
        return Claim::first;
    if (errno != EWOULDBLOCK) {
        Log::write(QStringLiteral("[ZorvikApp] cannot lock %1 (%2): not checking for another running Zorvik")
                       .arg(Log::escaped(lockPath()), QString::fromLocal8Bit(std::strerror(errno))));
        ::close(lockFd);
        lockFd = -1;
        return Claim::unchecked;
    }
    const Claim claimed = askHolder(wait);
    if (claimed != Claim::first) {
        ::close(lockFd);
        lockFd = -1;
    }
    return claimed;
}

bool SingleInstance::tryLock()
{
    int result;
    do
        result = ::flock(lockFd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

SingleInstance::Claim SingleInstance::askHolder(std::chrono::milliseconds wait)
{
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return Claim::noAnswer;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));

    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Claim::noAnswer;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            QByteArray answer;
            if (peerIsThisUser(fd)
                && ::send(fd, showRequest.constData(), std::size_t(showRequest.size()), MSG_NOSIGNAL)
                    == showRequest.size())
                answer = readLine(fd, deadline);
            ::close(fd);
            return answer == shownAnswer ? Claim::handedOver : Claim::noAnswer;
        }
        ::close(fd);
        // Nobody listens yet: the holder is starting up, or has just ended (then the lock is free now).
        if (tryLock())
            return Claim::first;
        if (std::chrono::steady_clock::now() + connectPause >= deadline)
            return Claim::noAnswer;
        std::this_thread::sleep_for(connectPause);
    }
}

bool SingleInstance::listen(std::function<void()> show)
{
    if (lockFd < 0 || server)
        return false;
    onShow = std::move(show);
    // Whatever socket file is there belongs to a holder that is gone: we hold the lock.
    QLocalServer::removeServer(socketPath());
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        Log::write(QStringLiteral("[ZorvikApp] cannot listen on %1 (%2): a second launch will not find this one")
                       .arg(Log::escaped(socketPath()), Log::escaped(server->errorString())));
        delete server;
        server = nullptr;
        return false;
    }
    ::chmod(QFile::encodeName(socketPath()).constData(), 0600);
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    if (!peerIsThisUser(int(socket->socketDescriptor()))) {
        drop();
        return;
    }
    QTimer::singleShot(requestWait, socket, drop);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > longestRequest)
                drop();
            return;
        }
        if (socket->readLine(longestRequest + 1) != showRequest) {
            drop();
            return;
        }
        Log::write(QStringLiteral("[ZorvikApp] Zorvik was launched again: showing this one"));
        if (onShow)
            onShow();
        socket->write(shownAnswer);
        socket->disconnectFromServer();
    });
}
