// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>

// The native end of one page message handler ("halvo", …): the page's `postMessage(body)` arrives here through
// the web channel and is passed to the target while one is set. Clearing the target cuts the page off.
class ScriptRelay : public QObject {
    Q_OBJECT

public:
    using Target = std::function<void(const QJsonValue& body)>;

    ScriptRelay(QString name, Target target, QObject* parent = nullptr);

    const QString& name() const { return handlerName; }
    bool hasTarget() const { return bool(target); }
    void clearTarget() { target = nullptr; }

    Q_INVOKABLE void postMessage(const QJsonValue& body);

private:
    QString handlerName;
    Target target;
};
