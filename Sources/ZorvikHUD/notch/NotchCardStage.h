// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <optional>

// Which kind of card holds the notch dashboard's card body: an activity note, a receipt of an action card, an
// agent mission or a connection request.
enum class NotchCardTenant { lite, notice, mission, connect };

// The dashboard's record of the card body's tenant (none: empty). A decision card clears it: decisions
// outrank every tenant.
struct NotchCardStage {
    std::optional<NotchCardTenant> tenant;

    // An activity note moves in only over nothing or another note; a receipt also over a receipt.
    bool admitsActivity() const { return !tenant || tenant == NotchCardTenant::lite; }
    bool admitsNotice() const { return admitsActivity() || tenant == NotchCardTenant::notice; }

    bool operator==(const NotchCardStage&) const = default;
};
