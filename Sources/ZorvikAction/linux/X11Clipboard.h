// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/Clipboard.h"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <mutex>

// The CLIPBOARD selection, held by a thread of our own on its own connection, so that it keeps answering
// the pasting window while the caller waits (the paste runs on the caller's thread, often the main one).
// It saves every format the current owner offers, offers a text for the paste, and afterwards serves the
// saved formats itself until something else is copied (on X11 a clipboard lives in its owner, and the
// previous owner lost it when we took it); a clipboard manager, when one runs, is asked to keep a copy
// (SAVE_TARGETS), so that the user's clipboard survives us. The pasted text carries the password-manager
// hint, which clipboard histories honour by leaving it out.
class X11Clipboard final : public Clipboard {
public:
    // How long saving may take in all, and how long one format may take to arrive.
    static constexpr std::chrono::milliseconds saveLimit {3000};
    static constexpr std::chrono::milliseconds formatLimit {1000};
    // Formats larger than this are sent and received in pieces of this size.
    static constexpr qsizetype pieceBytes = 256 * 1024;
    // How long a restore waits for a clipboard manager to copy the restored clipboard, and how long we keep
    // serving one that copies our clipboard as we go.
    static constexpr std::chrono::milliseconds managerCopyLimit {500};
    static constexpr std::chrono::milliseconds handOverLimit {2000};
    // The largest format kept.
    static constexpr qsizetype formatLimitBytes = 64 * 1024 * 1024;

    explicit X11Clipboard(QByteArray displayName = {});
    ~X11Clipboard() override;

    std::optional<Contents> save() override;
    bool offerText(const QString& text) override;
    void expectPaste() override;
    bool waitUntilTaken(Clock::Duration limit) override;
    Restore restore(const Contents& saved) override;

    // The clipboard's plain text (UTF-8, else Latin-1), read without changing anything; nothing when it
    // holds no text or cannot be read in time.
    std::optional<QString> text();

private:
    class Owner;
    // The owner thread, started again when the server went away; nothing without a server.
    std::shared_ptr<Owner> owner();

    QByteArray displayName;
    std::mutex lock;
    std::shared_ptr<Owner> current;
};
