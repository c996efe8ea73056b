// SPDX-License-Identifier: Apache-2.0

// Feeds arbitrary bytes to the shortcut grammar and to recorded combinations. Whatever the input, the answer
// is a binding or a refusal, and every binding keeps the grammar's promises.
#include "ZorvikAudio/shortcuts/HotkeyBinding.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkBinding(const HotkeyBinding& binding)
{
    const quint64 modifiers = binding.modifiers();
    require((modifiers & ~HotkeyBinding::bindableModifiers) == 0);
    require(!binding.glyphs().isEmpty());
    if (!binding.keyCode())
        require(std::popcount(modifiers) >= 2);
    else
        require(HotkeyBinding::keyNames().contains(*binding.keyCode()));
    // The stored text always reads back as the very same binding.
    require(HotkeyBinding::parse(binding.spec()) == binding);
    require(HotkeyBinding::describe(modifiers, binding.keyCode(), true) == binding.glyphs());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString spec = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto result = HotkeyBinding::validated(spec);
    if (const auto* binding = std::get_if<HotkeyBinding>(&result))
        checkBinding(*binding);
    else
        require(!std::get<HotkeyBinding::Refusal>(result).message().isEmpty());

    if (size >= 10) {
        quint64 modifiers;
        quint16 keyCode;
        std::memcpy(&modifiers, data, sizeof modifiers);
        std::memcpy(&keyCode, data + sizeof modifiers, sizeof keyCode);
        const auto made = HotkeyBinding::make(modifiers, (modifiers & 1) ? std::nullopt : std::optional(keyCode));
        if (const auto* binding = std::get_if<HotkeyBinding>(&made))
            checkBinding(*binding);
        HotkeyBinding::describe(modifiers, keyCode, false);
    }
    return 0;
}
