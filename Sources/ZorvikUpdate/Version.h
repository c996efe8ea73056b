// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QStringView>

#include <compare>

// Ordering of version texts ("1.10" after "1.9", "2.0 RC1" the same as "2.0-rc1", "1.0-beta" before "1.0").
namespace Version {

// less when `a` is older than `b`, equal when they are the same version, greater when `a` is newer. Any
// text is a version, the empty one included (it equals "0").
std::strong_ordering compare(QStringView a, QStringView b);

} // namespace Version
