// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/Permissions.h"
#include "ZorvikAudio/listening/AudioBuffer.h"
#include "ZorvikAudio/listening/AudioInput.h"
#include "ZorvikAudio/listening/MicRing.h"
#include "ZorvikAudio/listening/MicRouter.h"
#include "ZorvikAudio/recognition/AppVocabulary.h"
#include "ZorvikAudio/recognition/Recognizer.h"
#include "ZorvikAudio/shortcuts/AccessibilityStatusWatch.h"
#include "ZorvikAudio/shortcuts/FlagsMonitor.h"
#include "ZorvikAudio/shortcuts/HotkeyArming.h"
#include "ZorvikAudio/shortcuts/HotkeyBinding.h"
#include "ZorvikAudio/shortcuts/HotkeyDiagnostics.h"
#include "ZorvikAudio/shortcuts/HotkeyStatus.h"
#include "ZorvikAudio/shortcuts/KeyTap.h"
#include "ZorvikAudio/shortcuts/PushToTalkMonitor.h"
#include "ZorvikAudio/speech/BridgeVoice.h"
#include "ZorvikAudio/speech/ClipPlayer.h"
#include "ZorvikAudio/speech/RemoteVoice.h"
#include "ZorvikAudio/speech/SystemVoice.h"
#include "ZorvikAudio/wake/WakeClassifiers.h"
#include "ZorvikKit/Clock.h"
#include "ZorvikKit/SerialQueue.h"
#include "ZorvikKit/WorkItem.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The one voice object of the application: the microphone engine and its router, the listening turn with its
// transcription hand-off, and (in their own source files) the other facets that share its state. Every
// mutable field is guarded by `lock`; callbacks, providers, the router, the engine and the recogniser are
// always called with `lock` released.
//
// Source files by facet: Audio.cpp (construction, registrations, microphone engine), AudioListening.cpp
// (listening turn), AudioTurnAudio.cpp (kept turn audio, WAV, transcription hand-off), AudioSpeech.cpp (the
// speech output chain and the wake mute), AudioWake.cpp (the wake phrase), AudioHotkeys.cpp (the hold-to-talk
// and start/stop shortcuts: their key taps, arming, fallback and diagnostics).
class Audio final : public std::enable_shared_from_this<Audio> {
public:
    enum class CaptureMode { wake, tap, hold };

    using Router = MicRouter<StreamBuffer>;
    using EngineCommand = Router::EngineCommand;
    using BufferList = std::vector<std::shared_ptr<const AudioBuffer>>;

    // Text to the brain's voice: audio bytes, or nothing.
    using SpeechProvider = std::function<QFuture<std::optional<QByteArray>>(const QString& text)>;
    // A turn's WAV to the brain's transcription: text, or nothing.
    using TranscriptionProvider = std::function<QFuture<std::optional<QString>>(const QByteArray& wav)>;

    // The platform pieces the voice object drives.
    struct Backends {
        std::unique_ptr<AudioInput> input;
        // Absent when the platform has no recogniser for the current locale.
        std::shared_ptr<Recognizer> recognizer;
        std::shared_ptr<Permissions> permissions;
        std::shared_ptr<AppVocabulary> vocabulary;
        // Plays the brain's and the proxy's audio; without one, every clip counts as unplayable.
        std::shared_ptr<ClipOutput> clipOutput;
        // The system's own voice, last in the speech chain; without one, nothing is said by it.
        std::shared_ptr<SystemVoice> systemVoice;
        // The shortcuts' key taps; without them every arming attempt fails.
        KeyTapFactory keyTaps;
        // When accessibility is switched on or off, the shortcuts are armed again.
        std::unique_ptr<AccessibilityStatusWatch> accessibilityWatch;
        // The modifier-only hold shortcut's fallback watchers: keys of every application, and of this one.
        FlagsMonitorFactory globalFlagsMonitors;
        FlagsMonitorFactory localFlagsMonitors;
        // The wake phrase's classifiers by name, which learn a new name in the background; absent where the
        // wake phrase has none.
        std::shared_ptr<WakeClassifiers> wakeClassifiers;
    };

    // The shortcut specs the user stored; one that is absent or blank falls back to its environment variable
    // and then to the built-in default.
    struct ShortcutSpecs {
        std::optional<QString> hold;
        std::optional<QString> toggle;
    };

    // Timings, in seconds.
    static constexpr double silenceGap = 1.4;
    // A wake-mode turn waits this long for the first speech after the phrase; the silence gap counts from there.
    static constexpr double wakeOpenGap = 3.5;
    static constexpr double manualPauseGap = 2.75;
    static constexpr double manualOpenGap = 6.0;
    static constexpr double maxUtterance = 15;
    static constexpr double manualMaxUtterance = 30;
    static constexpr double holdMaxUtterance = 120;
    static constexpr double safetyFinishDelay = 3.0;
    static constexpr double wakeRecycleInterval = 55;
    // The wake phrase stays deaf until the application has been silent this long, and never longer than the
    // cap after the mute began.
    static constexpr double wakeMuteSilence = 0.6;
    static constexpr double wakeMuteCap = 90;
    static constexpr double wakeMutePoll = 0.15;
    static constexpr quint32 tapBufferFrames = 1024;
    // The recent microphone audio kept for a turn that begins after the wake phrase: what was said since the
    // phrase ended, while the turn was being opened.
    static constexpr double micRingSeconds = 5;

    // Destroyed on the main thread whichever thread lets go of it last, so that its queues never have to stop
    // from inside themselves.
    static std::shared_ptr<Audio> create(Backends backends, ShortcutSpecs shortcuts, Clock& clock = Clock::system());
    // As though no shortcut were stored.
    static std::shared_ptr<Audio> create(Backends backends, Clock& clock = Clock::system());
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // ── Registrations (each replaces the previous one; callbacks may be called on any thread) ───────────────

    void onTrigger(std::function<void()> handler);
    // Every transcript of a listening turn, partial or final, on the recogniser's callback queue.
    void onPartialTranscript(std::function<void(const QString&)> handler);
    // The level (root mean square of channel 0) of every buffer a turn feeds, on the audio thread.
    void onMicLevel(std::function<void(float)> handler);
    // The wake phrase cannot listen (no on-device recognition, or a microphone that keeps failing to start):
    // a sentence for the user, on the thread that found out.
    void onWakeUnavailable(std::function<void(const QString&)> handler);
    // How the learning of a new wake name goes (progress, then learned or failed), on the learning's thread.
    void onWakeLearning(std::function<void(const WakeClassifiers::News&)> handler);
    // The trigger and the three key registrations also install the shortcuts, the first time.
    void onHoldKeyDown(std::function<void()> handler);
    void onHoldKeyUp(std::function<void()> handler);
    void onToggleKey(std::function<void()> handler);
    // Called on the arming attempt's own thread when the shortcuts' state is worth telling the user.
    void onHotkeyStatus(std::function<void(const HotkeyStatus&)> handler);

    SpeechProvider speechProvider() const;
    void setSpeechProvider(SpeechProvider provider);
    TranscriptionProvider transcriptionProvider() const;
    void setTranscriptionProvider(TranscriptionProvider provider);

    // ── Listening turn ──────────────────────────────────────────────────────────────────────────────────────

    // One turn: opens the microphone, recognises until the user is done and returns the text ("" when the turn
    // cannot run). Runs on the main thread's event loop and never blocks it.
    QCoro::Task<QString> listenOnce();
    // Ends the current turn's audio feed now.
    void stopListening();
    // Whether a turn is open, from the microphone request until its text is decided.
    bool isListening() const;
    // The hold-to-talk key went down: the next turn is a hold turn; fires the trigger.
    void beginHoldTurn();
    // The hold-to-talk key came up.
    void endHoldTurn();

    // ── Turn audio and transcription hand-off ───────────────────────────────────────────────────────────────

    // Seconds of input a turn keeps for its transcription, by mode: 2 s beyond the mode's hard stop.
    static double keptAudioCap(CaptureMode mode);
    // A deep copy, or nothing for a buffer without frames.
    static std::optional<AudioBuffer> copyBuffer(const AudioBuffer& buffer);
    // All buffers (sharing the format `from`) mixed to one channel and converted to 16-bit samples at `rate`.
    static std::vector<qint16> downsampleToMonoInt16(const BufferList& buffers, AudioFormat from, double rate);
    // A RIFF/WAVE file of 16-bit PCM: the 44-byte header, then the samples. Empty when the sizes do not fit the
    // header's fields.
    static QByteArray wavData(const std::vector<qint16>& samples, int sampleRate, int channels);
    // The 16 kHz mono WAV of a turn's kept buffers; nothing when no samples come out.
    static std::optional<QByteArray> whisperWAV(const BufferList& buffers);
    // How long a finished turn waits for the brain's transcription: `HALVO_WHISPER_GRACE` when it reads as a
    // number that is 0 or more, else 0.7.
    static double whisperGrace();
    // The text of `transcription` when it answers within `grace` seconds (counted on `clock`, on `timerContext`'s
    // thread), else nothing. The loser of the race is dropped, never cancelled.
    static QFuture<std::optional<QString>> whisperWithin(
        double grace, QFuture<std::optional<QString>> transcription, Clock& clock, QObject* timerContext);
    // The brain's text when it has more than blanks, trimmed; else the recogniser's text unchanged.
    static QString preferredTranscript(const std::optional<QString>& whisper, const QString& native);

    // ── Speech output chain ─────────────────────────────────────────────────────────────────────────────────

    // Says the text through the first voice that can: the brain's voice (with a speech provider set), the
    // proxy voice (when configured), then the system voice. Returns at once; refused while the realtime
    // session owns the voice.
    void speak(const QString& text);
    // Silences every voice at once, including hand-overs from one voice to the next that are already queued.
    void stopSpeaking();
    bool isSpeaking() const;

    // ── Wake phrase ─────────────────────────────────────────────────────────────────────────────────────────

    void enableWakeWord();
    void disableWakeWord();
    // The assistant's name as the wake phrase matches it; blank names are ignored.
    void setWakeName(const QString& name);
    // Whether a transcript holds "hey" followed by the name (allowing for small misspellings).
    static bool matchesWake(const QString& heard, const QString& name);
    // Levenshtein distance in characters as the user sees them.
    static int editDistance(const QString& a, const QString& b);
    // ── Shortcuts ───────────────────────────────────────────────────────────────────────────────────────────

    // The application became active: a blocked arming tries again now, a given-up one gets one more chance.
    void retryHotkeyArming();
    // The user asked to fix the shortcuts: the whole retry ladder starts again, with an attempt now.
    void armHotkeyNow();
    // Replaces one or both shortcuts (a refused spec leaves that one unbound; a start/stop shortcut equal to
    // the hold one is dropped), resets arming and arms again.
    HotkeyStatus rebind(const std::optional<QString>& hold, const std::optional<QString>& toggle);
    // While the user records a new shortcut the keys pressed are the recording, not commands: the shortcuts
    // fire nothing, and a hold press swallowed meanwhile swallows its release too (also one after the pause).
    void pauseShortcuts(bool paused);
    bool areShortcutsPaused() const;
    // A fresh snapshot of both taps, the arming state and the permissions; writes nothing.
    HotkeyDiagnostics hotkeyDiagnostics(const QString& event) const;
    // A snapshot written to the diagnostics files.
    void recordDiagnostics(const QString& event) const;
    HotkeyStatus hotkeyStatus() const;
    // What the shortcuts lack: an X11 session, or the X server's RECORD extension.
    QString missingHotkeyPermission() const;
    struct HotkeySpecs {
        std::optional<QString> hold;
        std::optional<QString> toggle;
    };
    HotkeySpecs hotkeySpecs() const;

    // ── Microphone engine (used by the facets that consume the microphone) ─────────────────────────────────

    Router& router() { return *micRouter; }
    // Carries out a router command on the engine queue and waits for it; false only when a start failed.
    // Never call it on the main thread or on the engine queue.
    bool perform(EngineCommand command);
    // The same without waiting, for the main thread: the future yields the start's result.
    QFuture<bool> performLater(EngineCommand command);
    // Rebuilds the engine for a new generation when someone still wants audio.
    void restartEngine();
    void handleConfigurationChange();

    // Waits until the timer and engine queues have run everything queued so far, including what that work
    // queues in turn. For tests driving a ManualClock; never call it on the main thread of a running application.
    void drainQueuesForTesting();

private:
    // Lets tests put the voice object into states that only other facets reach (a wake-mode capture).
    friend struct AudioTestAccess;

    // Lets exactly one of two racing completions resume a waiting caller.
    class ResumeOnce {
    public:
        bool claim();

    private:
        std::mutex lock;
        bool done = false;
    };

    // The sentinel that holds both fallback slots while their monitors are being made.
    class Placeholder final : public FlagsMonitor {
    public:
        static const std::shared_ptr<FlagsMonitor>& shared();
    };

    Audio(Backends backends, const ShortcutSpecs& shortcuts, Clock& clock);

    // Microphone engine (engine queue only, but for the retry)
    bool performStart(quint64 generation);
    void performStop(quint64 generation);
    void scheduleEngineRetry();

    // Listening turn
    QCoro::Task<QString> beginCapture(QStringList keyterms);
    void handleTapBuffer(
        const StreamBuffer& buffer, quint64 turn, bool keepsAudio, const std::shared_ptr<RecognitionRequest>& request);
    void handleRecognition(
        const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error, quint64 turn);
    void updatePartial(const QString& text, quint64 turn);
    void reportLevel(const AudioBuffer& buffer);
    void scheduleSilenceEnd(bool afterSpeech, quint64 turn);
    void scheduleHardStop(quint64 turn);
    // Ends the feed of the given turn, or of whichever turn is open.
    void stopFeeding(std::optional<quint64> turn = std::nullopt);
    void finishWithLastPartial(quint64 turn);
    void finish(const QString& text, std::optional<quint64> turn = std::nullopt);

    // Speech output chain
    // Stops the three voices; `outputEpoch` is raised first so that queued hand-overs die too.
    void silenceVoices();
    bool isCurrentOutput(quint64 epoch) const;
    void speakNatively(const QString& text, quint64 epoch);
    void speakLocal(const QString& text, quint64 epoch);
    void muteWakeWhileSpeaking();
    void pollWakeMute(Clock::TimePoint mutedSince);

    // Wake phrase
    void startWakeCapture();
    void beginWakeRecognition(quint64 epoch, const std::shared_ptr<RecognitionRequest>& request);
    void handleWakeResult(
        const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error, quint64 epoch);
    // `phraseEnd`: where in the microphone's stream the phrase ended, when the recogniser could tell.
    void onWakeDetected(std::optional<quint64> phraseEnd);
    void stopWakeRecognition(bool releaseConsumer);
    void releaseWakeConsumer();
    // The microphone would not start for the wake phrase: a later try, backing off, and a word to the user
    // when it keeps failing.
    void wakeStartFailed();
    // The one pending restart of the wake phrase; a new one replaces it.
    void scheduleWakeRestart(double delay);
    // The devices changed (a sound server or a microphone may have come): a wake phrase waiting out its
    // back-off tries now.
    void retryWakeNow();
    void scheduleWakeRecycle(quint64 epoch);
    void recycleWake(quint64 epoch);
    // Shortcuts
    std::shared_ptr<PushToTalkMonitor> makeMonitor(const HotkeyBinding& binding) const;
    void wireHoldMonitor(PushToTalkMonitor& monitor);
    void wireToggleMonitor(PushToTalkMonitor& monitor);
    void installHotkeyIfNeeded();
    void holdKeyDown();
    void holdKeyUp();
    void toggleKeyPressed();
    void heartbeatDiagnostics(const QString& event);
    void attemptArm();
    // One attempt with the monitors of the moment; false when they were replaced while it ran.
    bool armOnce();
    void schedule(std::optional<double> delay);
    void watchAccessibilityGrant();
    void installLegacyHotkey();
    bool commitLegacyMonitors(std::shared_ptr<FlagsMonitor> global, std::shared_ptr<FlagsMonitor> local);
    void handleModifiers(quint64 flags);
    void removeLegacyHotkey();
    QString keyGlyphsLocked() const;

    // Turn audio
    void stash(const AudioBuffer& buffer, quint64 turn);
    // The brain's transcription of the kept audio, started when the feed ends; settles `whisper`.
    static void startTranscription(
        std::shared_ptr<QPromise<std::optional<QString>>> whisper, TranscriptionProvider provider, BufferList kept);
    // Settles the waiting turn's text once the transcription (if any) has had its say.
    void handOff(std::shared_ptr<QPromise<QString>> continuation, const QString& text,
        std::optional<QFuture<std::optional<QString>>> whisper, TranscriptionProvider provider, BufferList kept);

    // ── Owned objects, never replaced ──
    Clock& clock;
    SerialQueue timerQueue; // "com.zorvik.audio.timers": every timer of the voice object
    SerialQueue engineQueue; // "com.zorvik.audio.engine": every start and stop of the engine
    std::shared_ptr<Router> micRouter;
    std::shared_ptr<MicRing> micRing; // fed by the engine's tap, before the router hands the buffer round
    std::unique_ptr<AudioInput> input;
    std::shared_ptr<Recognizer> recognizer;
    std::shared_ptr<Permissions> permissions;
    std::shared_ptr<AppVocabulary> vocabulary;
    std::shared_ptr<SystemVoice> synthesizer; // may be absent
    std::shared_ptr<RemoteVoice> remoteVoice;
    std::shared_ptr<BridgeVoice> bridgeVoice;
    const KeyTapFactory keyTaps;
    const std::unique_ptr<AccessibilityStatusWatch> accessibilityWatch;
    const FlagsMonitorFactory globalFlagsMonitors;
    const FlagsMonitorFactory localFlagsMonitors;
    const std::shared_ptr<WakeClassifiers> wakeClassifiers; // may be absent

    mutable std::mutex lock;

    // ── Providers and handlers ──
    SpeechProvider speechProviderField;
    TranscriptionProvider transcriptionProviderField;
    std::function<void()> triggerHandler;
    std::function<void(const QString&)> partialHandler;
    std::function<void(float)> levelHandler;
    std::function<void(const QString&)> wakeUnavailableHandler;
    std::function<void()> toggleHandler;
    std::function<void()> holdDownHandler;
    std::function<void()> holdUpHandler;
    std::function<void(const HotkeyStatus&)> hotkeyStatusHandler;

    // ── Listening turn ──
    quint64 turnNumber = 0; // raised by every capture; timers, results and transcriptions carry it
    bool isCapturing = false;
    bool turnFeedActive = false;
    QString lastPartial;
    BufferList capturedBuffers;
    quint32 capturedFrames = 0;
    std::shared_ptr<QPromise<QString>> pendingContinuation;
    std::shared_ptr<RecognitionRequest> pendingRequest;
    std::shared_ptr<RecognitionTask> pendingTask;
    std::shared_ptr<WorkItem> silenceWork;
    std::shared_ptr<WorkItem> maxWork;
    std::optional<Router::Token> captureToken;
    std::optional<QFuture<std::optional<QString>>> pendingWhisper;
    CaptureMode nextCaptureMode = CaptureMode::tap;
    CaptureMode captureMode = CaptureMode::tap;
    // Of a wake-mode turn that has not had its first buffer yet: the stream position its audio starts from.
    std::optional<quint64> turnReplayFrom;
    bool holdTurnPending = false;
    bool pendingHoldRelease = false;

    // ── Microphone engine ──
    std::shared_ptr<WorkItem> restartWork;
    int restartAttempt = 0;
    bool inputMissing = false; // the last start found no device (said once in the log until one starts)
    bool soundServerMissing = false; // ... because the sound server did not answer

    // ── Speech output chain ──
    // Raised by every stop of the voices; a hand-over carries the value it started with and dies when it differs.
    quint64 outputEpoch = 0;
    bool wakeMuted = false;
    std::shared_ptr<WorkItem> wakeMuteWork;
    std::optional<Clock::TimePoint> speechEndedAt;

    // ── Wake phrase ──
    bool wakeEnabled = false;
    bool wakeCapturing = false;
    std::shared_ptr<RecognitionRequest> wakeRequest;
    std::shared_ptr<RecognitionTask> wakeTask;
    QString lastWakeHeard;
    std::optional<Router::Token> wakeToken;
    quint64 wakeEpoch = 0;
    std::shared_ptr<WorkItem> wakeRecycleWork;
    QString wakeName = QStringLiteral("zorvik");
    // Where the phrase last heard ended in the microphone's stream; the wake-mode turn it starts begins there.
    std::optional<quint64> wakePhraseEnd;
    // The missing on-device recognition has been reported since the last enable.
    bool wakeUnavailableReported = false;
    int wakeStartFailures = 0; // consecutive starts of the microphone that failed
    // A sound server or device appeared while a start was under way: if that start fails, the next one is at once.
    bool wakeRetryAtOnce = false;
    std::shared_ptr<WorkItem> wakeRestartWork;

    // ── Shortcuts ──
    bool hotkeyInstalled = false; // set once, at the first key or trigger registration
    std::optional<HotkeyBinding> holdBinding;
    std::optional<HotkeyBinding> toggleBinding;
    std::shared_ptr<PushToTalkMonitor> ptt; // present exactly when holdBinding is
    std::shared_ptr<PushToTalkMonitor> toggleKey; // present exactly when toggleBinding is
    HotkeyArming arming;
    std::shared_ptr<WorkItem> armRetry;
    bool armInFlight = false; // an attempt runs; another request meanwhile is answered by it
    qint64 armAttempts = 0;
    std::optional<Clock::TimePoint> lastDiagnosticsAt;
    bool askedForInputMonitoring = false;
    bool legacyEngaged = false;
    bool shortcutsPaused = false;
    bool holdSwallowed = false; // a hold press went unheard while paused; its release goes the same way
    // Empty, the placeholder while being installed, or the fallback's monitor.
    std::shared_ptr<FlagsMonitor> globalMonitor;
    std::shared_ptr<FlagsMonitor> localMonitor;
};
