// SPDX-License-Identifier: Apache-2.0

#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Anything that does not start with "/state" gets the command reply. Only the prefix is compared,
// because the argument runs on past the path to the end of the received bytes.
std::string answer(std::string_view path)
{
    const std::string body = path.starts_with("/state")
        ? R"({"first_run":false,"assistant_name":"Zorvik","gestures":true})"
        : R"({"reply":"Done.","state":"speaking","actions":[],"points":[],"spoken":false})";
    // The connection stays open after a reply, so the client relies on Content-Length to know
    // where the body ends.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

} // namespace

LoopbackServer::LoopbackServer()
{
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one and getsockname reads it back below.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 16) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("benchmark server");
        std::exit(1);
    }
    listeningPort = ntohs(address.sin_port);
    // Started last, when the socket is already listening; a client may connect before this thread
    // first runs.
    acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // Set before the shutdown, so that when accept fails the loop sees the flag and ends.
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    acceptor.join();
    // The join comes first because acceptLoop appends to this vector. Destroying a thread that is
    // still joinable would terminate the process.
    for (std::thread& connection : connections)
        connection.detach(); // they end when their clients hang up
}

void LoopbackServer::acceptLoop()
{
    while (!stopping) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connections.emplace_back(serve, connection);
    }
}

void LoopbackServer::serve(int connection)
{
    std::string buffer;
    char chunk[16384];
    for (;;) {
        // The buffer is searched before reading, since it may already hold the next request.
        const size_t headerEnd = buffer.find("\r\n\r\n");
        if (headerEnd == std::string::npos) {
            const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            buffer.append(chunk, size_t(got));
            continue;
        }
        // Stays 0 without the header, as for a GET. A match beyond headerEnd is body text and is
        // ignored.
        size_t bodyLength = 0;
        for (const char* name : {"Content-Length: ", "content-length: "}) {
            const size_t at = buffer.find(name);
            if (at != std::string::npos && at < headerEnd)
                bodyLength = std::strtoul(buffer.c_str() + at + std::strlen(name), nullptr, 10);
        }
        // The 4 is the blank line: with headerEnd 120 and a body of 45, the request is complete at
        // 169 bytes.
        while (buffer.size() < headerEnd + 4 + bodyLength) {
            const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0)
                goto done;
            buffer.append(chunk, size_t(got));
        }
        {
            // In "GET /state HTTP/1.1" the first space is at 3, so the path starts at 4.
            const size_t pathStart = buffer.find(' ') + 1;
            const std::string reply = answer(std::string_view(buffer).substr(pathStart));
            // MSG_NOSIGNAL turns a hung-up client into an error return instead of a SIGPIPE that
            // would end the process.
            if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        buffer.erase(0, headerEnd + 4 + bodyLength);
    }
done:
    ::close(connection);
}
