// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QStringList>
#include <QStringView>

// The characters of a text as the user sees them (grapheme clusters), in order.
QStringList userCharacters(QStringView text);
