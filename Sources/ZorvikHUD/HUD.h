#pragma once

#include <QString>

// The classic notch-pill display, and home of the assistant's visible state that the whole display shares.
class HUD {
public:
    // What the assistant is doing, as every part of the display shows it.
    enum class State { idle, listening, thinking, speaking, acting, error };

    // The case's name ("idle", "listening", …), as pages of the brain expect it.
    static QString name(State state);
};
