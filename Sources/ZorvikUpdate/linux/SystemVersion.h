// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArrayView>
#include <QString>

// The running operating system's version as three numbers joined by full stops ("12.0.0"), from the
// VERSION_ID of os-release. Releases in the update feed name their lowest supported system in these terms.
namespace SystemVersion {

inline constexpr auto osReleasePath = "/etc/os-release";

// From the contents of an os-release file: VERSION_ID "22.04" gives "22.4.0"; missing or not numeric
// parts count as 0.
QString fromOsRelease(QByteArrayView contents);
// From the file at `path`; "0.0.0" when it cannot be read.
QString read(const QString& path = QString::fromLatin1(osReleasePath));

} // namespace SystemVersion
