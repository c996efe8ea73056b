// SPDX-License-Identifier: Apache-2.0

#include "Support/App/RecordingUrlOpener.h"

#include "ZorvikKit/Main.h"

// Appends each request to `opened` without a lock; only folder requests get an answer.
void RecordingUrlOpener::open(const QUrl& url)
{
    opened.append(url);
}

void RecordingUrlOpener::openFolder(const QString& path, std::function<void(bool opened)> done)
{
    // The answer is copied now, so changing `foldersOpen` later leaves it alone.
    opened.append(QUrl::fromLocalFile(path));
    // Answered later, as the desktop answers.
    Main::post([done = std::move(done), answer = foldersOpen] {
        if (done)
            done(answer);
    });
}
