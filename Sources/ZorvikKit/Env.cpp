// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/Env.h"

#include <QHash>

#include <mutex>
#include <vector>

namespace Env {
namespace {

// Answers lookups from a stack of overlay layers first and from the real environment after that.
// Each Override pushes one layer tagged with its own address and takes it out again when
// destroyed, with one mutex guarding the stack. A single lookup walks from the newest layer back,
// while processEnvironment applies the layers oldest first, so the newest value wins in both.
struct Layer {
    const Override* owner;
    QHash<QString, std::optional<QString>> values;
};

std::mutex& lock()
{
    static std::mutex instance;
    return instance;
}

std::vector<Layer>& layers()
{
    static std::vector<Layer> instance;
    return instance;
}

} // namespace

std::optional<QString> value(const QString& name)
{
    {
        std::lock_guard guard(lock());
        for (auto layer = layers().rbegin(); layer != layers().rend(); ++layer) {
            auto found = layer->values.constFind(name);
            // An entry holding nothing ends the search too: it means unset and hides older layers
            // and the real variable.
            if (found != layer->values.constEnd())
                return *found;
        }
    }
    const QByteArray key = name.toLocal8Bit();
    // Keeps a variable that is set but empty, which gives empty text, apart from an unset one,
    // which gives nothing.
    if (!qEnvironmentVariableIsSet(key.constData()))
        return std::nullopt;
    return qEnvironmentVariable(key.constData());
}

QString string(const QString& name)
{
    return value(name).value_or(QString());
}

bool isSet(const QString& name)
{
    return value(name).has_value();
}

QProcessEnvironment processEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::lock_guard guard(lock());
    for (const Layer& layer : layers()) {
        for (auto it = layer.values.constBegin(); it != layer.values.constEnd(); ++it) {
            if (it.value())
                env.insert(it.key(), *it.value());
            else
                env.remove(it.key());
        }
    }
    return env;
}

Override::Override(std::initializer_list<std::pair<QString, std::optional<QString>>> values)
{
    Layer layer {this, {}};
    for (const auto& [name, v] : values)
        layer.values.insert(name, v);
    std::lock_guard guard(lock());
    layers().push_back(std::move(layer));
}

Override::~Override()
{
    std::lock_guard guard(lock());
    // Looked up by owner instead of popped from the back, so overrides may end in any order.
    std::erase_if(layers(), [this](const Layer& layer) { return layer.owner == this; });
}

} // namespace Env
