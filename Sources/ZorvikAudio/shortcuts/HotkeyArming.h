// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <array>
#include <optional>

// The shortcuts' arming policy: after every attempt to start the key taps it decides the stage, whether and
// when to try again and what the user must hear. It keeps no clock and does no input or output; its owner
// performs the returned step.
class HotkeyArming {
public:
    // The case names double as the "stage" text of the diagnostics record.
    enum class Stage { untried, armed, blocked, gaveUp };
    enum class Announcement { blocked, armed, gaveUp };

    struct Step {
        std::optional<Announcement> say;
        // Seconds until the next attempt; absent: none, 0: at once.
        std::optional<double> retryAfter;

        static Step idle() { return {}; }
        bool operator==(const Step&) const = default;
    };

    // The n-th failure in a row waits the n-th delay; the ninth gives up.
    static constexpr std::array<double, 8> retryDelays {1.5, 3, 6, 12, 25, 45, 45, 45};

    // After every attempt, with whether both taps are running.
    Step attempted(bool armed);
    // The application became active again.
    Step returned();
    // The user asked to fix the shortcuts.
    Step askedByUser();

    Stage stage() const { return current; }
    int retries() const { return failures; }
    bool toldGaveUp() const { return gaveUpTold; }
    bool isArmed() const { return current == Stage::armed; }

    static QString stageName(Stage stage);
    // The sentence to say for an announcement; empty keys read as "my keyboard shortcuts".
    static QString line(Announcement announcement, const QString& keys, const QString& permission);

    bool operator==(const HotkeyArming&) const = default;

private:
    Stage current = Stage::untried;
    int failures = 0;
    bool gaveUpTold = false;
};
