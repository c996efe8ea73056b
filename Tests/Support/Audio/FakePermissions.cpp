// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakePermissions.h"

// Counts each request, then returns an already finished future holding the value scripted at that
// moment.
QFuture<Permissions::SpeechAuthorization> FakePermissions::requestSpeechAuthorization()
{
    ++speechRequests;
    return QtFuture::makeReadyFuture(speech.load());
}

QFuture<bool> FakePermissions::requestRecordPermission()
{
    ++recordRequests;
    return QtFuture::makeReadyFuture(record.load());
}
