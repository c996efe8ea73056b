// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>

#include <memory>

// Presses keys on the X server as a real keyboard would, through XTest on a connection of its own. Keys are
// named by their X keysym names ("Control_L", "space", "a").
class XTestKeyboard {
public:
    XTestKeyboard();
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool isOpen() const;

    void press(const QByteArray& key);
    void release(const QByteArray& key);
    void tap(const QByteArray& key);
    // Waits until the server has handled everything sent so far.
    void sync();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
