// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/SyntheticInput.h"
#include "ZorvikContract/ActionOutcome.h"

#include <QMetaType>
#include <QTest>

// Makes both types usable in a QVariant, as in test data rows, and prints outcomes for failed
// comparisons.
Q_DECLARE_METATYPE(ActionOutcome)
Q_DECLARE_METATYPE(SyntheticInput::Post)

// Lets QCOMPARE show both outcomes when they differ.
inline char* toString(const ActionOutcome& outcome)
{
    // ok is tested first, so it wins over needsConfirmation. A refusal with detail "no" prints as
    // failed "no".
    const QString text = QStringLiteral("%1 \"%2\"")
                             .arg(outcome.ok                     ? QStringLiteral("done")
                                     : outcome.needsConfirmation ? QStringLiteral("confirm")
                                                                 : QStringLiteral("failed"),
                                 outcome.detail);
    // QTest releases the string with delete[], which matches qstrdup.
    return qstrdup(text.toUtf8().constData());
}
