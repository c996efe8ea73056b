// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/VoiceHUD.h"

#include <QStringList>

#include <mutex>
#include <optional>

// A heads-up display that records what it was asked to show. Calls may come from any thread.
class FakeVoiceHUD final : public VoiceHUD {
public:
    FakeVoiceHUD() = default;

    void configure(int port) override;
    void show() override;
    void hide() override;
    void rest() override;
    void reload() override;
    void set(HUD::State state) override;
    void caption(const QString& text) override;
    void activity(const QString& text) override;
    void level(double value) override;
    void agentPlan(const QString& request, const QList<AgentStep>& steps) override;
    void agentStepStart(const QString& id) override;
    void agentStepResult(const QString& id, bool ok) override;
    void agentDone(bool ok, const QString& summary) override;
    void askConnect(const QString& app, const QString& url) override;
    void setDocked(bool docked) override;
    void setHoldKeys(const QStringList& keycaps) override;
    void setBrainReady(bool ready) override;

    // Every call in order: "show", "rest", "set thinking", "caption Hello", "level 0.5", …
    QStringList calls() const;
    QList<HUD::State> states() const;
    QStringList captions() const;
    std::optional<HUD::State> lastState() const;
    QString lastCaption() const;
    int count(const QString& call) const;
    std::optional<int> port() const;
    void clear();

private:
    void record(const QString& call);

    mutable std::mutex lock;
    QStringList log;
    QList<HUD::State> stateLog;
    QStringList captionLog;
    std::optional<int> configuredPort;
};
