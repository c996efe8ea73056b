// Shortcut status, repair and recording.
#include "ZorvikApp/AppCoordinator.h"

void AppCoordinator::hotkeyStatusChanged(const HotkeyStatus&)
{
}

void AppCoordinator::fixHotkey()
{
}

void AppCoordinator::recordShortcut(ShortcutStore::Which)
{
}

void AppCoordinator::shortcutCaptured(ShortcutStore::Which, const HotkeyBinding&)
{
}
