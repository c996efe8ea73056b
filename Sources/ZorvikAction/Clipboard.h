// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The desktop's clipboard, lent to a paste and handed back.
class Clipboard {
public:
    struct Format {
        // The format's type name ("UTF8_STRING", "text/plain", "image/png").
        QString name;
        QByteArray data;
        // How the data is labelled when it differs from the name (text asked for as "TEXT" may arrive as
        // "UTF8_STRING"); empty when it does not. And the size of its units: 8, 16 or 32 bits.
        QString dataType;
        int unitBits = 8;

        friend bool operator==(const Format&, const Format&) = default;
    };

    struct Contents {
        // Each format the clipboard offered with its data, in the order offered.
        QList<Format> formats;
        // Formats that were offered but could not be read; a restore cannot bring those back.
        int unsaved = 0;
    };

    enum class Restore {
        restored,
        failed,
        // Another application took the clipboard during the paste; its contents were left in place.
        replacedMeanwhile,
    };

    virtual ~Clipboard() = default;

    // Nothing when the clipboard cannot be reached at all.
    virtual std::optional<Contents> save() = 0;
    // Puts the text on the clipboard, marked as not for clipboard histories; false when it would not take it.
    virtual bool offerText(const QString& text) = 0;
    // Called just before the paste key goes out: from now on only the window that holds the keyboard (its
    // application's requests) counts as taking the offered text. Clipboard managers, which read every new
    // clipboard the moment it appears, do not.
    virtual void expectPaste() = 0;
    // Waits, at most `limit`, until the window that holds the keyboard has taken the offered text since
    // `expectPaste`.
    virtual bool waitUntilTaken(Clock::Duration limit) = 0;
    // Puts the saved contents back and hands them to a running clipboard manager, so that they outlive us.
    virtual Restore restore(const Contents& saved) = 0;
};
