// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/VoiceLane.h"

#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Chooses the lane of an utterance from its words alone, with fixed word tables: greetings and chatter go to
// the realtime session, anything about the user's screen, apps, files, messages or memory goes to the brain.
class LaneRouter {
public:
    static constexpr int maxShortQuestionWords = 5;

    LaneRouter() = delete;

    // The lane fixed by HALVO_REALTIME ("0", "off", "no", "false": classic; "1", "on", "yes", "true":
    // realtime; case and surrounding blanks ignored), or none.
    static std::optional<VoiceLane> pinnedLane(const QProcessEnvironment& env);
    static VoiceLane route(const QString& utterance);
    // The pinned lane when there is one, else the routed one.
    static VoiceLane lane(const QString& utterance, const QProcessEnvironment& env);

    // Lower case, letters and digits only, apostrophes dropped ("what's" → "whats"), every other run of
    // characters one blank, no blanks at the ends.
    static QString normalized(const QString& text);

    // The word tables, built once on first use. Entries are normalised text.
    static const QSet<QString>& conversationalWhole();
    static const QStringList& groundedMarkers();
    static const QStringList& conversationalMarkers();
    static const QSet<QString>& questionOpeners();
    static const QSet<QString>& groundingPronouns();

private:
    static bool isShortOpenQuestion(const QString& normalized);
};
