// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/WakeClassifier.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Clips turned into speech embeddings, one label per 80 ms step: whether the window that ends at that step has
// "hey <name>" just ended in it (phrase), must not fire (other), or is left out of training (unsure: the
// moments just before and well after the phrase's end).
struct WakeExamples {
    enum Label : qint8 { unsure = -1, other = 0, phrase = 1 };
    struct Sequence {
        std::vector<float> embeddings; // steps × WakeClassifier::dims, oldest first
        std::vector<qint8> labels; // one per step
        // How much its windows that must not fire weigh against ordinary ones: look-alikes of the phrase are
        // rarer than ordinary speech but decide most false alarms.
        float weight = 1.0f;
        int steps() const { return int(labels.size()); }
    };
    std::vector<Sequence> sequences;
};

// Trains a classifier for one name: minibatch gradient descent (Adam) on the cross-entropy of the windows of 16
// steps, the phrase's windows weighted up to balance the far more numerous others. The windows are cut from the
// sequences as they are needed, so that memory grows with the steps, not with 16 times them.
class WakeTrainer {
public:
    struct Options {
        int hidden = 32;
        int epochs = 12;
        float learningRate = 1e-3f;
        float weightDecay = 1e-4f;
        int batch = 256;
        // How much more the phrase's windows weigh, all together, than the others all together.
        float phraseWeight = 1.0f;
        quint64 seed = 1;
        int threads = 2;
    };
    // Called with the fraction done, from the training thread.
    using Progress = std::function<void(double)>;

    // Nothing when there is no phrase window or no other window, or when cancelled.
    static std::optional<WakeClassifier> train(const QString& name, const std::vector<const WakeExamples*>& sets,
        const Options& options, const Progress& progress = {}, const std::atomic<bool>* cancelled = nullptr);
};
