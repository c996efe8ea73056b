// SPDX-License-Identifier: Apache-2.0

// Types arbitrary text out as the caption bubble does: one character a step, never splitting one, until the
// whole text shows after exactly as many steps as it has characters.
#include "ZorvikAction/cursor/CaptionReveal.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    CaptionReveal reveal;
    reveal.start(text);
    qsizetype steps = 0;
    qsizetype shownLength = 0;
    for (double now = 0; !reveal.isComplete() && steps <= text.size(); now += 1) {
        if (!reveal.advance(now, 1.0 / 60, 0.5).revealedOne)
            std::abort();
        ++steps;
        // Each step shows more of the text, and what shows is always the text's beginning.
        if (reveal.shownText().size() <= shownLength || !text.startsWith(reveal.shownText()))
            std::abort();
        shownLength = reveal.shownText().size();
    }
    if (steps != reveal.count() || reveal.shownText() != text)
        std::abort();
    return 0;
}
