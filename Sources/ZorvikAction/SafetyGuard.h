// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/KeyCombo.h"

#include <QString>
#include <QStringList>

#include <optional>

// The stateless safety rules in front of every typing and key action. Each rule answers with the sentence
// for the user when it applies and with nothing otherwise.
class SafetyGuard {
public:
    // Lower-case names that mark an application typing must never reach (terminals, password managers),
    // matched as whole names: the bundle identifier, one of its dotted parts, the name or one of its words.
    static const QStringList& protectedApps();
    // Combinations that need the user's confirmation, as spelled; a combination matches one of them when it
    // holds the same key and the same modifier keys (so "command+q", "q+cmd" and "Cmd + Q" all match "cmd+q").
    static const QStringList& destructiveKeys();
    // The words of an irreversible request, in the order they are tested.
    static const QStringList& irreversibleVerbs();

    // The name a window's application gets when nothing tells who it is (no class, no process, no desktop
    // file); typing into it is refused, since it might be any of the protected ones.
    static QString unidentifiedName() { return QStringLiteral("?"); }

    std::optional<QString> refuseTyping(
        const std::optional<QString>& bundleID, const std::optional<QString>& appName) const;
    static bool isProtected(const std::optional<QString>& bundleID, const std::optional<QString>& appName);
    // The refusal for a protected application, and for a window whose application cannot be told.
    static QString refusal(const std::optional<QString>& appName);
    static QString unidentifiedApp();
    std::optional<QString> confirmKey(const QString& combo) const;
    std::optional<QString> confirmVerb(const QString& text) const;

    static bool isDestructive(const KeyCombo& combo);
};
