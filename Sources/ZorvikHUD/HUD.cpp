#include "ZorvikHUD/HUD.h"

QString HUD::name(State state)
{
    switch (state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::listening:
        return QStringLiteral("listening");
    case State::thinking:
        return QStringLiteral("thinking");
    case State::speaking:
        return QStringLiteral("speaking");
    case State::acting:
        return QStringLiteral("acting");
    case State::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("idle");
}
