// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/BrainRequest.h"

#include <QJsonDocument>
#include <QJsonObject>

// Serialises the turn as compact UTF-8 JSON on a single line, with quotes and line breaks in the
// text escaped.
QByteArray BrainRequest::toJson() const
{
    const QJsonObject object {
        {QStringLiteral("text"), text},
        {QStringLiteral("wantsSpeech"), wantsSpeech},
        {QStringLiteral("source"), source},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
