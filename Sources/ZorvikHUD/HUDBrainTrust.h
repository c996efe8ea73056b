// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <functional>

// Whether the listener on the brain's port is known to be the brain this application launched. Every HUD request
// to the brain (layout, cards, decisions) and every brain page load asks first: until the answer is yes, nothing
// of the HUD reaches the port, so a program that merely holds it never shows a card, page or screen. Without an
// installed check (the HUD on its own, as in its tests) the listener counts as the brain. Any thread.
namespace HUDBrainTrust {

void install(std::function<bool()> check);
bool granted();

} // namespace HUDBrainTrust
