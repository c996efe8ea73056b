// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringView>

// The text without leading and trailing space separators (any Unicode space) and tabs. Line breaks are kept,
// so a value that is only a line break still counts as given.
QString spaceTrimmed(QStringView text);
