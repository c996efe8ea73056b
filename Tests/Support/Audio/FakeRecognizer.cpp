// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeRecognizer.h"

// Keeps every recognition task it is asked for and feeds the test's results to the newest.
// recognitionTask() stores the request and handler in a Task; the public send methods wrap a
// result or an error and pass it to send(), which calls that task's handler on the callbacks
// queue. The lock guards the flags and the task list and is not held while a handler runs.
FakeRecognizer::Task::Task(std::shared_ptr<RecognitionRequest> request, ResultHandler handler)
    : audio(std::move(request))
    , handler(std::move(handler))
{
}

void FakeRecognizer::Task::cancel()
{
    // Sets a flag that send() checks; the task stays listed, so taskCount() and lastTask() still
    // include it.
    cancelled = true;
}

FakeRecognizer::FakeRecognizer()
    : callbacks(QStringLiteral("com.zorvik.test.recognizer"))
{
}

void FakeRecognizer::setAvailable(bool value)
{
    std::lock_guard guard(lock);
    available = value;
}

void FakeRecognizer::setOnDevice(bool supported)
{
    std::lock_guard guard(lock);
    onDevice = supported;
}

int FakeRecognizer::taskCount() const
{
    std::lock_guard guard(lock);
    return int(tasks.size());
}

std::shared_ptr<FakeRecognizer::Task> FakeRecognizer::lastTask() const
{
    std::lock_guard guard(lock);
    return tasks.empty() ? nullptr : tasks.back();
}

void FakeRecognizer::sendPartial(const QString& text, std::optional<quint64> phraseEnd)
{
    send(RecognitionResult {text, false, phraseEnd}, std::nullopt);
}

void FakeRecognizer::sendFinal(const QString& text)
{
    send(RecognitionResult {text, true, std::nullopt}, std::nullopt);
}

void FakeRecognizer::sendError(int code, const QString& description)
{
    send(std::nullopt, RecognitionError {code, description});
}

void FakeRecognizer::send(const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error)
{
    // If the newest task is cancelled, the result is lost; it does not fall back to an older one.
    const auto task = lastTask();
    if (!task)
        return;
    callbacks.sync([&] {
        // Checked on the queue right before the call, so a cancel() made in an earlier handler
        // stops later results.
        if (!task->cancelled)
            task->handler(result, error);
    });
}

bool FakeRecognizer::isAvailable() const
{
    std::lock_guard guard(lock);
    return available;
}

bool FakeRecognizer::supportsOnDeviceRecognition() const
{
    std::lock_guard guard(lock);
    return onDevice;
}

QString FakeRecognizer::localeIdentifier() const
{
    return QStringLiteral("en_US");
}

std::shared_ptr<RecognitionTask> FakeRecognizer::recognitionTask(
    std::shared_ptr<RecognitionRequest> request, ResultHandler handler)
{
    auto task = std::make_shared<Task>(std::move(request), std::move(handler));
    std::lock_guard guard(lock);
    tasks.push_back(task);
    return task;
}
