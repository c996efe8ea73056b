// SPDX-License-Identifier: Apache-2.0
#include "ZorvikAudio/wake/WakeTrainer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>

namespace {

// Trains a classifier on windows of 16 consecutive embedding steps, each labelled by its last
// step. train() first collects the windows and balances their weights, then sets the normalisation
// that every gradient relies on, and only then runs Adam over shuffled batches. In each batch the
// threads read the same weights and add into gradients of their own; the weights change after all
// threads have joined. With no hidden units the model is a logistic regression, otherwise it has
// one layer of rectified units.
constexpr int steps = WakeClassifier::steps;
constexpr int dims = WakeClassifier::dims;
constexpr int inputs = WakeClassifier::inputs;

// Copies no embeddings: it points into the caller's examples, which must neither move nor go away
// during training. `end` is at least steps - 1, or the window would start before its sequence.
struct Window {
    const WakeExamples::Sequence* sequence;
    int end; // the window's last step
    float target;
    float weight;
};

// The window's values, normalised: 16 consecutive steps ending at `end`.
void normalised(const Window& w, const WakeClassifier& c, float* z)
{
    // A window that ends at step 15 starts at step 0. Its steps lie one after another, so the
    // inputs can be read as one flat run.
    const float* x = w.sequence->embeddings.data() + std::size_t(w.end - steps + 1) * dims;
    for (int i = 0; i < inputs; ++i)
        z[i] = (x[i] - c.mean[i]) * c.scale[i];
}

// Per-input statistics of the embeddings, the same for every step of the window.
void setNormalisation(WakeClassifier& c, const std::vector<const WakeExamples*>& sets)
{
    // Summed in doubles, since adding many small floats to a large total would lose them. Labels
    // and weights play no part: each step counts once.
    std::vector<double> sum(dims, 0.0);
    std::vector<double> squares(dims, 0.0);
    double count = 0;
    for (const WakeExamples* set : sets) {
        for (const auto& sequence : set->sequences) {
            for (int s = 0; s < sequence.steps(); ++s) {
                const float* e = sequence.embeddings.data() + std::size_t(s) * dims;
                for (int d = 0; d < dims; ++d) {
                    sum[d] += e[d];
                    squares[d] += double(e[d]) * e[d];
                }
            }
            count += sequence.steps();
        }
    }
    for (int d = 0; d < dims; ++d) {
        const double mean = count > 0 ? sum[d] / count : 0.0;
        // Rounding can bring the difference just below zero, whose square root would be NaN.
        const double variance = count > 0 ? std::max(squares[d] / count - mean * mean, 0.0) : 1.0;
        for (int s = 0; s < steps; ++s) {
            c.mean[s * dims + d] = float(mean);
            // The small term bounds the scale for an input that hardly varies: with no variance it
            // is 1000, not infinite.
            c.scale[s * dims + d] = float(1.0 / (std::sqrt(variance) + 1e-3));
        }
    }
}

// The gradient of each parameter, in the classifier's own layout. Each thread has one, so no
// locking is needed, and they are reused from batch to batch, so clear() must come before
// accumulate().
struct Gradients {
    explicit Gradients(const WakeClassifier& c)
        : w1(c.w1.size())
        , b1(c.b1.size())
        , w2(c.w2.size())
    {
    }
    void clear()
    {
        std::fill(w1.begin(), w1.end(), 0.0f);
        std::fill(b1.begin(), b1.end(), 0.0f);
        std::fill(w2.begin(), w2.end(), 0.0f);
        b2 = 0;
    }
    void add(const Gradients& other)
    {
        for (std::size_t i = 0; i < w1.size(); ++i)
            w1[i] += other.w1[i];
        for (std::size_t i = 0; i < b1.size(); ++i)
            b1[i] += other.b1[i];
        for (std::size_t i = 0; i < w2.size(); ++i)
            w2[i] += other.w2[i];
        b2 += other.b2;
    }
    std::vector<float> w1;
    std::vector<float> b1;
    std::vector<float> w2;
    float b2 = 0;
};

// Adds the gradient of the weighted cross-entropy of `windows` (already divided by the batch size) to `g`.
void accumulate(const WakeClassifier& c, const Window* windows, std::size_t count, float batchSize, Gradients& g)
{
    const int hidden = c.hidden;
    std::vector<float> z(inputs);
    std::vector<float> h(std::max(hidden, 1));
    std::vector<float> back(std::max(hidden, 1));
    for (std::size_t k = 0; k < count; ++k) {
        const Window& w = windows[k];
        normalised(w, c, z.data());
        float out = c.b2;
        // Without a hidden layer, `w2` holds one weight for each input.
        if (hidden == 0) {
            for (int i = 0; i < inputs; ++i)
                out += z[i] * c.w2[i];
        } else {
            std::copy(c.b1.begin(), c.b1.end(), h.begin());
            // The outer loop goes over inputs because `w1` keeps the weights of one input to all
            // hidden units together; this way memory is read in order.
            for (int i = 0; i < inputs; ++i) {
                const float zi = z[i];
                const float* row = c.w1.data() + std::size_t(i) * hidden;
                for (int j = 0; j < hidden; ++j)
                    h[j] += zi * row[j];
            }
            for (int j = 0; j < hidden; ++j) {
                h[j] = std::max(h[j], 0.0f);
                out += h[j] * c.w2[j];
            }
        }
        // The clamp keeps exp() within a float, which overflows a little above 88.
        const float p = 1.0f / (1.0f + std::exp(-std::clamp(out, -30.0f, 30.0f)));
        // For cross-entropy after a sigmoid the slope at the output is simply p - target. A score
        // of 0.9 on an other window of weight 1, in a batch of 256, gives 0.9 / 256 = 0.0035.
        // `batchSize` is the whole batch, not this thread's share, so the partial sums add up to
        // the batch's mean.
        const float delta = (p - w.target) * w.weight / batchSize;
        g.b2 += delta;
        if (hidden == 0) {
            for (int i = 0; i < inputs; ++i)
                g.w2[i] += delta * z[i];
            continue;
        }
        for (int j = 0; j < hidden; ++j) {
            g.w2[j] += delta * h[j];
            // A unit that was cut to zero had no effect on the output, so nothing flows back
            // through it.
            back[j] = h[j] > 0 ? delta * c.w2[j] : 0.0f;
            g.b1[j] += back[j];
        }
        for (int i = 0; i < inputs; ++i) {
            const float zi = z[i];
            float* row = g.w1.data() + std::size_t(i) * hidden;
            for (int j = 0; j < hidden; ++j)
                row[j] += zi * back[j];
        }
    }
}

// Running averages of the gradient and its square for one group of weights. Each group needs its
// own instance, as the averages carry over from step to step.
class Adam {
public:
    explicit Adam(std::size_t size)
        : m(size, 0.0f)
        , v(size, 0.0f)
    {
    }
    void step(std::vector<float>& weights, const std::vector<float>& gradient, float rate, float decay, int t)
    {
        // Both averages start at zero and would be too small at first; these factors undo that. At
        // t = 1 the first average is 0.1 g, divided by 0.1 again, so the first step is about
        // `rate` in size. `t` must start at 1: at 0 this would divide by zero.
        const float correction1 = 1.0f - std::pow(0.9f, float(t));
        const float correction2 = 1.0f - std::pow(0.999f, float(t));
        for (std::size_t i = 0; i < weights.size(); ++i) {
            // The decay joins the gradient, so it passes through the averages and is scaled with
            // them.
            const float g = gradient[i] + decay * weights[i];
            m[i] = 0.9f * m[i] + 0.1f * g;
            v[i] = 0.999f * v[i] + 0.001f * g * g;
            weights[i] -= rate * (m[i] / correction1) / (std::sqrt(v[i] / correction2) + 1e-8f);
        }
    }

private:
    std::vector<float> m;
    std::vector<float> v;
};

} // namespace

std::optional<WakeClassifier> WakeTrainer::train(const QString& name, const std::vector<const WakeExamples*>& sets,
    const Options& options, const Progress& progress, const std::atomic<bool>* cancelled)
{
    std::vector<Window> windows;
    std::size_t phrases = 0;
    for (const WakeExamples* set : sets) {
        for (const auto& sequence : set->sequences) {
            // The windows are addressed by step × dims, so a sequence whose values do not match
            // its steps is left out.
            if (sequence.embeddings.size() != std::size_t(sequence.steps()) * dims)
                continue;
            // A sequence of 20 steps gives 5 windows, ending at steps 15 to 19; one shorter than
            // 16 gives none.
            for (int s = steps - 1; s < sequence.steps(); ++s) {
                const qint8 label = sequence.labels[s];
                if (label == WakeExamples::unsure)
                    continue;
                const bool phrase = label == WakeExamples::phrase;
                windows.push_back({&sequence, s, phrase ? 1.0f : 0.0f, phrase ? 1.0f : sequence.weight});
                phrases += phrase;
            }
        }
    }
    double othersWeight = 0;
    for (const Window& w : windows)
        othersWeight += w.target > 0 ? 0.0 : w.weight;
    // Both sides are needed: without phrases the division below has a zero divisor, and without
    // weight on the others the phrases would weigh nothing.
    if (phrases == 0 || othersWeight <= 0)
        return std::nullopt;
    // The phrase's windows together weigh as much as all the others together, times `phraseWeight`.
    const double phraseWeight = options.phraseWeight * othersWeight / double(phrases);
    // Brings the average weight to 1, so the learning rate means the same for any mix. With 1000
    // phrases, 9000 others of weight 1 and `phraseWeight` 1, a phrase weighs 9 and the mean is
    // 1.8; they end at 5 and 0.56.
    const double meanWeight = (phraseWeight * double(phrases) + othersWeight) / double(windows.size());
    for (Window& w : windows)
        w.weight = float((w.target > 0 ? phraseWeight : double(w.weight)) / meanWeight);

    WakeClassifier c = WakeClassifier::untrained(name.toLower(), options.hidden);
    setNormalisation(c, sets);
    std::mt19937_64 random(options.seed);
    if (c.hidden > 0) {
        // Random starts set the hidden units apart: equal ones would get equal gradients and stay
        // equal. The spread shrinks with the number of inputs so that their sums start at a
        // moderate size.
        std::normal_distribution<float> first(0.0f, std::sqrt(2.0f / inputs));
        std::normal_distribution<float> second(0.0f, std::sqrt(1.0f / float(c.hidden)));
        std::generate(c.w1.begin(), c.w1.end(), [&] { return first(random); });
        std::generate(c.w2.begin(), c.w2.end(), [&] { return second(random); });
    }

    const int threads = std::max(options.threads, 1);
    std::vector<Gradients> partial(threads, Gradients(c));
    Adam adam1(c.w1.size());
    Adam adamB1(c.b1.size());
    Adam adam2(c.w2.size());
    Adam adamB2(1);
    std::vector<float> bias2 {c.b2};
    std::vector<float> gradientB2 {0.0f};
    const std::size_t batch = std::size_t(std::max(options.batch, 1));
    // Rounded up for a short last batch: 1000 windows in batches of 256 make 4, and 12 epochs make
    // 48 updates.
    const std::size_t batches = (windows.size() + batch - 1) / batch;
    const double total = double(batches) * std::max(options.epochs, 1);
    int t = 0;
    for (int epoch = 0; epoch < std::max(options.epochs, 1); ++epoch) {
        // The windows were collected sequence by sequence; unshuffled, a batch could hold nearly
        // the same sound throughout.
        std::shuffle(windows.begin(), windows.end(), random);
        for (std::size_t first = 0; first < windows.size(); first += batch) {
            if (cancelled && cancelled->load())
                return std::nullopt;
            const std::size_t count = std::min(batch, windows.size() - first);
            // Rounded up, so the last threads may get less or nothing: 5 windows over 4 threads go
            // 2, 2, 1, 0.
            const std::size_t share = (count + threads - 1) / threads;
            std::vector<std::thread> helpers;
            for (int k = 0; k < threads; ++k) {
                partial[k].clear();
                const std::size_t from = first + std::min(count, k * share);
                const std::size_t n = std::min(count, (k + 1) * share) - std::min(count, k * share);
                auto work = [&c, &windows, &partial, k, from, n, count] {
                    accumulate(c, windows.data() + from, n, float(count), partial[k]);
                };
                // The calling thread takes the last share itself, so two threads mean one helper.
                if (k + 1 < threads)
                    helpers.emplace_back(work);
                else
                    work();
            }
            // The helpers refer to this loop's data and to the weights, so all must end before the
            // gradients are added up and the weights change.
            for (auto& helper : helpers)
                helper.join();
            for (int k = 1; k < threads; ++k)
                partial[0].add(partial[k]);
            ++t;
            const Gradients& g = partial[0];
            adam1.step(c.w1, g.w1, options.learningRate, options.weightDecay, t);
            // The biases get no decay: they shift the output and need not be small.
            adamB1.step(c.b1, g.b1, options.learningRate, 0.0f, t);
            adam2.step(c.w2, g.w2, options.learningRate, options.weightDecay, t);
            // Adam works on vectors, so the single output bias is copied into one and back.
            bias2[0] = c.b2;
            gradientB2[0] = g.b2;
            adamB2.step(bias2, gradientB2, options.learningRate, 0.0f, t);
            c.b2 = bias2[0];
            if (progress)
                progress(double(t) / total);
        }
    }
    if (!c.isValid())
        return std::nullopt;
    return c;
}
