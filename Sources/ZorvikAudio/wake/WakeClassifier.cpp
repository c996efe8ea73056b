// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakeClassifier.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// "ZWKC", then a format number that changes whenever the layout does.
constexpr quint32 magic = 0x5a574b43;
// `parse` accepts this number alone, so raising it turns away the files saved before.
constexpr quint32 format = 1;
// A name or front-end text longer than this is not a classifier's.
constexpr int longestText = 256;
// Bounds what a file's header can make `parse` allocate: 1536 inputs times 512 units are 786432
// weights, about 3 MB.
constexpr int mostHidden = 512;

} // namespace

// With zero weights and bias the logit is 0, so a finite window scores 0.5 until training fills
// them in. A negative `hidden` counts as 0, and w2 then weighs the 1536 inputs directly.
WakeClassifier WakeClassifier::untrained(const QString& name, int hidden)
{
    WakeClassifier c;
    c.name = name;
    c.hidden = std::max(hidden, 0);
    c.mean.assign(inputs, 0.0f);
    c.scale.assign(inputs, 1.0f);
    c.w1.assign(std::size_t(inputs) * c.hidden, 0.0f);
    c.b1.assign(c.hidden, 0.0f);
    c.w2.assign(c.hidden > 0 ? c.hidden : inputs, 0.0f);
    return c;
}

// `logit` indexes these arrays unchecked, so their sizes must agree with `hidden`. Its range is
// tested first because the size comparison converts it to an unsigned type.
bool WakeClassifier::isValid() const
{
    const auto allFinite = [](const std::vector<float>& v) {
        return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
    };
    return hidden >= 0 && hidden <= mostHidden && int(mean.size()) == inputs && int(scale.size()) == inputs
        && w1.size() == std::size_t(inputs) * hidden && int(b1.size()) == hidden
        && int(w2.size()) == (hidden > 0 ? hidden : inputs) && std::isfinite(b2) && std::isfinite(threshold)
        && allFinite(mean) && allFinite(scale) && allFinite(w1) && allFinite(b1) && allFinite(w2);
}

// `activations` needs room for `hidden` values; without a hidden layer it is left untouched.
float WakeClassifier::logit(const float* window, float* activations) const
{
    if (hidden == 0) {
        double sum = b2;
        for (int i = 0; i < inputs; ++i)
            sum += double((window[i] - mean[i]) * scale[i]) * w2[i];
        return float(sum);
    }
    std::vector<float> local;
    float* h = activations;
    if (!h) {
        local.resize(hidden);
        h = local.data();
    }
    std::copy(b1.begin(), b1.end(), h);
    // Going input by input reads w1 in the order it is stored, the weights of input i starting at
    // i × hidden.
    for (int i = 0; i < inputs; ++i) {
        const float z = (window[i] - mean[i]) * scale[i];
        const float* row = w1.data() + std::size_t(i) * hidden;
        for (int j = 0; j < hidden; ++j)
            h[j] += z * row[j];
    }
    float out = b2;
    for (int j = 0; j < hidden; ++j) {
        // Written back, so that a caller who passed `activations` gets the rectified values.
        h[j] = std::max(h[j], 0.0f);
        out += h[j] * w2[j];
    }
    return out;
}

float WakeClassifier::score(const float* window) const
{
    // Keeps the exponential within a float's range: exp(40) is about 2.4e17, while a float
    // overflows a little above exp(88).
    const float x = std::clamp(logit(window), -40.0f, 40.0f);
    return 1.0f / (1.0f + std::exp(-x));
}

// The order of the fields is the file's layout, and `parse` must read them in the same order.
QByteArray WakeClassifier::serialized() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // By default QDataStream writes a float as 8 bytes; `parse` has to choose the same version and
    // precision.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << magic << format << name << frontEnd << threshold << qint32(steps) << qint32(dims) << qint32(hidden);
    // No count is written with the values, since `parse` derives each length from `hidden`.
    const auto put = [&out](const std::vector<float>& values) {
        for (float v : values)
            out << v;
    };
    put(mean);
    put(scale);
    put(w1);
    put(b1);
    put(w2);
    out << b2;
    return data;
}

std::optional<WakeClassifier> WakeClassifier::parse(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    quint32 fileMagic = 0;
    quint32 fileFormat = 0;
    in >> fileMagic >> fileFormat;
    if (fileMagic != magic || fileFormat != format)
        return std::nullopt;
    WakeClassifier c;
    qint32 fileSteps = 0;
    qint32 fileDims = 0;
    qint32 fileHidden = 0;
    in >> c.name >> c.frontEnd >> c.threshold >> fileSteps >> fileDims >> fileHidden;
    // The header has to pass before `hidden` is used to size the arrays.
    if (in.status() != QDataStream::Ok || fileSteps != steps || fileDims != dims || fileHidden < 0
        || fileHidden > mostHidden || c.name.size() > longestText || c.frontEnd.size() > longestText)
        return std::nullopt;
    c.hidden = fileHidden;
    const auto get = [&in](std::vector<float>& values, std::size_t count) {
        values.resize(count);
        for (float& v : values)
            in >> v;
    };
    get(c.mean, inputs);
    get(c.scale, inputs);
    get(c.w1, std::size_t(inputs) * c.hidden);
    get(c.b1, c.hidden);
    get(c.w2, c.hidden > 0 ? c.hidden : inputs);
    in >> c.b2;
    // A read past the end only sets the status, so one check covers all the arrays. Leftover bytes
    // also reject the data.
    if (in.status() != QDataStream::Ok || !in.atEnd() || !c.isValid())
        return std::nullopt;
    return c;
}

bool WakeClassifier::save(const QString& path) const
{
    // QSaveFile writes to a temporary file that replaces the target on commit, so a failed write
    // leaves an earlier classifier in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = serialized();
    return file.write(data) == data.size() && file.commit();
}

std::optional<WakeClassifier> WakeClassifier::load(const QString& path)
{
    QFile file(path);
    // A classifier is a few hundred kilobytes; anything far larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024)
        return std::nullopt;
    return parse(file.readAll());
}
