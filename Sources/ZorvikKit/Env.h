// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

// The process environment, read at the moment of use. Tests overlay values without touching the real
// environment of the process.
namespace Env {

// The variable's value, or nothing when it is unset.
std::optional<QString> value(const QString& name);
// The variable's value, or empty text when it is unset.
QString string(const QString& name);
bool isSet(const QString& name);
// The whole environment with the overlays applied, as a base for child processes.
QProcessEnvironment processEnvironment();

// While alive, makes the given variables read as the given values (nothing = unset). Overrides nest; the
// newest wins. Meant for tests.
class Override {
public:
    Override(std::initializer_list<std::pair<QString, std::optional<QString>>> values);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;
};

} // namespace Env
