// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <mutex>
#include <optional>

// Who owns the voice output of the process. The realtime session claims it as "realtime" for its whole life;
// while it is claimed the speech output chain refuses to speak and counts every refusal.
class Mouth {
public:
    // An independent, free instance; the system itself only uses `shared()`.
    Mouth() = default;
    Mouth(const Mouth&) = delete;
    Mouth& operator=(const Mouth&) = delete;

    static Mouth& shared();

    // True when the voice was free or already owned by `owner`; false (and nothing changes) when another
    // owner holds it.
    bool claim(const QString& owner);
    // Frees the voice only when `owner` holds it.
    void release(const QString& owner);

    std::optional<QString> claimedBy() const;
    bool isClaimed() const;
    qint64 refusalCount() const;

    // False, counting one refusal, while the voice is owned.
    bool maySpeak();

    void resetForTesting();

private:
    mutable std::mutex lock;
    std::optional<QString> owner;
    qint64 refusals = 0;
};
