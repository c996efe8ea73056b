// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentStep.h"
#include "ZorvikHUD/HUD.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// The one view the coordinator has of the heads-up display, whichever implementation it chose. Every operation
// may be called from any thread: an implementation does its display work on the main thread, at once when
// called there and otherwise queued, so calls from one thread take effect in the order they were made. The
// three callbacks are stored here, under a lock, and raised by the implementation on the main thread.
class VoiceHUD {
public:
    using Talk = std::function<void()>;
    using Submit = std::function<void(const QString& text)>;
    using Open = std::function<void(const QString& control)>;

    // Until `configure` is called, an implementation talks to the brain on this port.
    static constexpr int defaultPort = 8765;

    virtual ~VoiceHUD();
    VoiceHUD(const VoiceHUD&) = delete;
    VoiceHUD& operator=(const VoiceHUD&) = delete;

    // The user tapped the HUD's talk control.
    void setOnTalk(Talk handler);
    Talk onTalk() const;
    // The user typed a question into the HUD.
    void setOnSubmit(Submit handler);
    Submit onSubmit() const;
    // The user chose a control: "open_settings", "open_connections" or "toggle_dock_cursor".
    void setOnOpen(Open handler);
    Open onOpen() const;

    // The brain's port on 127.0.0.1 for the HUD's own requests.
    virtual void configure(int port) = 0;
    // Builds the HUD on first use and puts it on screen.
    virtual void show() = 0;
    virtual void hide() = 0;
    // Back to idle; the HUD stays on screen.
    virtual void rest() = 0;
    // Refreshes what the HUD shows from the brain (after every reconnect).
    virtual void reload() = 0;
    virtual void set(HUD::State state) = 0;
    virtual void caption(const QString& text) = 0;
    virtual void activity(const QString& text) = 0;
    // Microphone level; an implementation clamps it with `clampedLevel`.
    virtual void level(double value) = 0;
    virtual void agentPlan(const QString& request, const QList<AgentStep>& steps) = 0;
    virtual void agentStepStart(const QString& id) = 0;
    virtual void agentStepResult(const QString& id, bool ok) = 0;
    virtual void agentDone(bool ok, const QString& summary) = 0;
    virtual void askConnect(const QString& app, const QString& url) = 0;
    virtual void setDocked(bool docked) = 0;
    // The bound hold-to-talk shortcut, one name per key ({"Ctrl", "Alt"}), for the display's keycaps.
    virtual void setHoldKeys(const QStringList& keycaps) = 0;
    // Whether the brain is known to be ours and ready. Whatever the HUD polls the brain for runs only while it
    // is; a HUD that polls nothing of its own ignores it.
    virtual void setBrainReady(bool ready) = 0;

    // A level in 0…1: above 1 counts as 1, below 0 (and a value that is no number) as 0.
    static double clampedLevel(double value);

protected:
    VoiceHUD();

private:
    mutable std::mutex lock;
    Talk talk;
    Submit submit;
    Open open;
};
