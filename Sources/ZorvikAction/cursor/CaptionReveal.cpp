// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/CaptionReveal.h"

#include "ZorvikAction/cursor/CursorMath.h"
#include "ZorvikKit/Text.h"

#include <algorithm>
#include <cmath>

// Reveals a caption over time: start() resets it, then advance() is called once a frame to show
// characters and move the spring. shown counts characters while shownEnd is an offset in code
// units, so the two must change together. This method leaves both alone, and each caller sets them
// afterwards.
void CaptionReveal::setText(const QString& full)
{
    text = full;
    total = Text::length(text);
    // Kept for the whole reveal: finding the next character from where the last one ended is then cheap
    // however long the text.
    characters = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, text);
}

void CaptionReveal::start(const QString& full)
{
    setText(full);
    shown = 0;
    shownEnd = 0;
    nextChar = 0;
    bubbleScale = 0.5;
    scaleVelocity_ = 0;
}

void CaptionReveal::revealAll()
{
    shown = total;
    shownEnd = text.size();
}

void CaptionReveal::replace(const QString& full)
{
    setText(full);
    revealAll();
}

void CaptionReveal::clear()
{
    setText(QString());
    shown = 0;
    shownEnd = 0;
}

CaptionReveal::Step CaptionReveal::advance(double now, double dt, double chance)
{
    Step step;
    if (shown < total && now >= nextChar) {
        characters.setPosition(shownEnd);
        const qsizetype next = characters.toNextBoundary();
        // The finder gives -1 when it has no further boundary; the rest of the text then counts as
        // shown.
        shownEnd = next < 0 ? text.size() : next;
        ++shown;
        const double u = std::isnan(chance) ? 0 : std::clamp(chance, 0.0, 1.0);
        // Counted from now, so a late frame causes no burst. A chance of 0.5 waits 0.045 s.
        nextChar = now + shortestDelay + (longestDelay - shortestDelay) * u;
        step.revealedOne = true;
        step.finished = shown >= total;
    }
    // Moves on every call, even after the last character; damping below 1 lets the bubble
    // overshoot its full size.
    const CursorMath::SpringState spring = CursorMath::springStep(bubbleScale, scaleVelocity_, 1, dt, 0.4, 0.6);
    bubbleScale = spring.position;
    scaleVelocity_ = spring.velocity;
    return step;
}
