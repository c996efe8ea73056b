// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringView>

// What of a brain's reply the user is shown and hears. A reply of up to `limit` characters is shown and spoken
// whole; a longer one (a brain may answer megabytes) is cut, so that no caption has to be laid out, and no
// speech asked for, at the size of the whole answer. A cut caption says so at its start, where every surface
// shows it; cut speech ends at a sentence and says that the rest is left out. A plain value, cheap whatever the
// size of the reply: only its first characters are looked at.
struct BoundedReply {
    static constexpr qsizetype limit = 1000; // characters, as the user counts them
    static const QString captionCutNote;
    static const QString speechCutNote;

    QString caption;
    QString speech;
    bool cut = false;

    static BoundedReply of(const QString& reply);
};
