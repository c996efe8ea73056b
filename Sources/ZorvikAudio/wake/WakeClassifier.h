// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Decides from the last 16 speech embeddings (1.28 s of audio, oldest first) whether "hey" and one name have just
// been said: a small network with one hidden layer of rectified units over the normalised window, and a logistic
// output. One classifier listens for one name; it is trained on synthesised speech (WakeTrainer) and kept in a
// small file of its own.
class WakeClassifier {
public:
    static constexpr int steps = 16;
    static constexpr int dims = 96;
    static constexpr int inputs = steps * dims;

    // The name it listens for, lower case.
    QString name;
    // What made the embeddings it was trained on; a classifier is only used with the same front end.
    QString frontEnd;
    // The score at and above which a step counts as the phrase.
    float threshold = 0.5f;

    // Input normalisation: (x - mean) * scale, per input.
    std::vector<float> mean;
    std::vector<float> scale;
    // Hidden layer: `hidden` units; w1 holds inputs × hidden weights, input by input.
    int hidden = 0;
    std::vector<float> w1;
    std::vector<float> b1;
    // Output: hidden weights (or input weights when there is no hidden layer) and a bias.
    std::vector<float> w2;
    float b2 = 0;

    // A classifier with zero weights and unit normalisation, for `hidden` units.
    static WakeClassifier untrained(const QString& name, int hidden);
    bool isValid() const;

    // The probability that the phrase has just ended, for one window of steps × dims values.
    float score(const float* window) const;
    // The logit of `score`, with the hidden layer's activations written to `activations` when given.
    float logit(const float* window, float* activations = nullptr) const;

    QByteArray serialized() const;
    static std::optional<WakeClassifier> parse(const QByteArray& data);
    // Written atomically; false when the file cannot be written.
    bool save(const QString& path) const;
    static std::optional<WakeClassifier> load(const QString& path);
};
