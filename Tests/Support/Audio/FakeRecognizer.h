// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/recognition/Recognizer.h"
#include "ZorvikKit/SerialQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// A scripted speech recogniser. Results are sent by the test and delivered to the newest task on the fake's own
// callback queue, as a real recogniser would; each send returns once the handler has run.
class FakeRecognizer final : public Recognizer {
public:
    class Task final : public RecognitionTask {
    public:
        Task(std::shared_ptr<RecognitionRequest> request, ResultHandler handler);
        void cancel() override;
        bool isCancelled() const { return cancelled; }
        const std::shared_ptr<RecognitionRequest>& request() const { return audio; }

    private:
        friend class FakeRecognizer;
        std::shared_ptr<RecognitionRequest> audio;
        ResultHandler handler;
        std::atomic<bool> cancelled {false};
    };

    FakeRecognizer();

    void setAvailable(bool available);
    void setOnDevice(bool supported);

    int taskCount() const;
    std::shared_ptr<Task> lastTask() const;

    // `phraseEnd`: where a phrase heard ended in the stream, as a recogniser listening for phrases may tell.
    void sendPartial(const QString& text, std::optional<quint64> phraseEnd = std::nullopt);
    void sendFinal(const QString& text);
    void sendError(int code, const QString& description = QStringLiteral("recognition failed"));

    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override;
    QString localeIdentifier() const override;
    std::shared_ptr<RecognitionTask> recognitionTask(
        std::shared_ptr<RecognitionRequest> request, ResultHandler handler) override;

private:
    void send(const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error);

    SerialQueue callbacks;
    mutable std::mutex lock;
    bool available = true;
    bool onDevice = true;
    std::vector<std::shared_ptr<Task>> tasks;
};
