// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

// The caption bubble's text as it is typed out, one character (as the user sees characters) at a time, and
// the spring that pops the bubble in from half its size. Times are seconds of the cursor's frame clock.
class CaptionReveal {
public:
    // Each character waits between these two before the next one shows.
    static constexpr double shortestDelay = 0.03;
    static constexpr double longestDelay = 0.06;

    struct Step {
        bool revealedOne = false;
        // The character just revealed was the last one.
        bool finished = false;
    };

    // A new bubble: nothing revealed yet, at half size.
    void start(const QString& full);
    // Every character shown at once.
    void revealAll();
    // A new text, every character shown at once, keeping the bubble's size and its spring.
    void replace(const QString& full);
    // No text at all.
    void clear();

    // Reveals the next character when it is due (at most one per call) and moves the pop-in spring by `dt`.
    // `chance` in 0...1 picks the next character's delay between the shortest and the longest.
    Step advance(double now, double dt, double chance);

    const QString& full() const { return text; }
    qsizetype count() const { return total; }
    qsizetype shownCount() const { return shown; }
    QStringView shownText() const { return QStringView(text).left(shownEnd); }
    bool isComplete() const { return shown >= total; }
    double nextCharAt() const { return nextChar; }
    double scale() const { return bubbleScale; }
    double scaleVelocity() const { return scaleVelocity_; }

private:
    void setText(const QString& full);

    QString text;
    QTextBoundaryFinder characters;
    qsizetype total = 0;
    qsizetype shown = 0;
    qsizetype shownEnd = 0;
    double nextChar = 0;
    double bubbleScale = 1;
    double scaleVelocity_ = 0;
};
