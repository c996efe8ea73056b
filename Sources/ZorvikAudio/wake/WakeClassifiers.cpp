// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakeClassifiers.h"

#include "ZorvikKit/Text.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

// Finds the classifier for a name in memory, in the installed one or in the cache folder, and
// otherwise starts learning it. `classifierFor` then returns null with a reason, and the learner
// reports back through `progressed` and `learnt`, which tell the news handler; `learnt` also files
// the name under `ready` or `failed`. One name is learned at a time, and `generation` with
// `learningName` tells the current run's callbacks from those of a superseded one. `lock` guards
// this shared state and is released before files are loaded or the handler is called. The object
// must be owned by a shared_ptr, or the callbacks cannot reach it.
WakeClassifiers::WakeClassifiers(Setup setup)
    : setup(std::move(setup))
{
}

WakeClassifiers::~WakeClassifiers()
{
    // Nobody is left to use what it would learn.
    if (learning)
        learning->cancel();
}

QString WakeClassifiers::fileName(const QString& name)
{
    static const QRegularExpression letters(QStringLiteral("^[a-z]+$"));
    if (letters.match(name).hasMatch())
        return name + QStringLiteral(".wake");
    // Hexadecimal keeps other names to plain characters: "zoë" becomes "_7a6fc3ab.wake". The
    // underscore prevents a clash with a name made of letters, such as "abc".
    return u'_' + QString::fromLatin1(name.toUtf8().toHex()) + QStringLiteral(".wake");
}

QString WakeClassifiers::defaultCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/zorvik/wake");
}

void WakeClassifiers::onNews(NewsHandler handler)
{
    std::lock_guard guard(lock);
    newsHandler = std::move(handler);
}

std::shared_ptr<const WakeClassifier> WakeClassifiers::loadUsable(const QString& path) const
{
    auto loaded = WakeClassifier::load(path);
    // Scores mean nothing on embeddings from another front end, so such a file counts as absent.
    if (!loaded || loaded->frontEnd != setup.frontEnd)
        return nullptr;
    return std::make_shared<const WakeClassifier>(std::move(*loaded));
}

std::shared_ptr<const WakeClassifier> WakeClassifiers::classifierFor(const QString& wanted, QString* why)
{
    const auto explain = [why](const QString& reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    const QString name = Text::lowercased(Text::trimmed(wanted));
    if (name.isEmpty())
        return explain(QStringLiteral("the name is empty"));
    {
        std::lock_guard guard(lock);
        if (const auto found = ready.value(name))
            return found;
    }
    if (setup.frontEnd.isEmpty())
        return explain(setup.missingModels);

    std::shared_ptr<const WakeClassifier> found;
    if (setup.installed && setup.installed->name == name && setup.installed->frontEnd == setup.frontEnd)
        found = std::make_shared<const WakeClassifier>(*setup.installed);
    const QString path = QDir(setup.cacheFolder).filePath(fileName(name));
    if (!found) {
        found = loadUsable(path);
        // The file must also carry the name inside, so a classifier copied or renamed to another
        // name's file is not used for it.
        if (found && found->name != name)
            found.reset();
    }
    if (found) {
        std::lock_guard guard(lock);
        ready.insert(name, found);
        return found;
    }

    std::unique_ptr<Learner::Learning> superseded;
    quint64 number = 0;
    {
        std::lock_guard guard(lock);
        // A failure is remembered, so that repeated calls for the name do not start the learning
        // again each time.
        if (const auto failure = failed.constFind(name); failure != failed.constEnd())
            return explain(QStringLiteral("the name could not be learned (%1)").arg(*failure));
        if (learningName == name)
            return explain(QStringLiteral("learning the name"));
        if (!setup.learner)
            return explain(QStringLiteral("no name can be learned on this machine"));
        if (const QString reason = setup.learner->unavailableReason(); !reason.isEmpty())
            return explain(reason);
        // Taking the old run out and raising the number under one lock makes its callbacks stale
        // before it is cancelled. The cancelling waits until the lock is free, because those
        // callbacks take it too.
        superseded = std::move(learning);
        learningName = name;
        number = ++generation;
    }
    if (superseded)
        superseded->cancel();
    QDir().mkpath(setup.cacheFolder);
    // A weak pointer lets this object go while a run is under way; callbacks that come later do
    // nothing.
    const std::weak_ptr<WakeClassifiers> weak = weak_from_this();
    // Called without the lock, since a callback may arrive before `learn` has returned.
    auto started = setup.learner->learn(
        name, path,
        [weak, number, name](double fraction) {
            if (auto self = weak.lock())
                self->progressed(number, name, fraction);
        },
        [weak, number, name](bool learned, const QString& failure) {
            if (auto self = weak.lock())
                self->learnt(number, name, learned, failure);
        });
    {
        std::lock_guard guard(lock);
        // If the run has already ended, `learnt` has cleared the name; if another name took over,
        // the number has moved on. Either way the handle is not kept and is cancelled below.
        if (generation == number && learningName == name) {
            learning = std::move(started);
            started.reset();
        }
    }
    // Superseded (or already over) while it started.
    if (started)
        started->cancel();
    return explain(QStringLiteral("learning the name"));
}

void WakeClassifiers::progressed(quint64 number, const QString& name, double fraction)
{
    NewsHandler handler;
    {
        std::lock_guard guard(lock);
        if (number != generation || learningName != name)
            return;
        // Copied under the lock and called outside it, so that the handler may call
        // `classifierFor` without a deadlock.
        handler = newsHandler;
    }
    if (handler)
        handler({News::Kind::progress, name, fraction, {}});
}

void WakeClassifiers::learnt(quint64 number, const QString& name, bool learned, const QString& failure)
{
    std::shared_ptr<const WakeClassifier> classifier;
    QString why = failure;
    if (learned) {
        // Reads the result back from the file before taking the lock, so that other callers do not
        // wait for the disk.
        classifier = loadUsable(QDir(setup.cacheFolder).filePath(fileName(name)));
        if (!classifier)
            why = QStringLiteral("what was learned cannot be read");
    }
    NewsHandler handler;
    // Declared outside the locked block, so that the finished run is destroyed only after the lock
    // is released.
    std::unique_ptr<Learner::Learning> over;
    {
        std::lock_guard guard(lock);
        // A superseded run must neither clear the name now being learned nor record a result.
        if (number != generation || learningName != name)
            return;
        learningName.clear();
        over = std::move(learning);
        if (classifier)
            ready.insert(name, classifier);
        else
            failed.insert(name, why);
        handler = newsHandler;
    }
    if (handler)
        handler(classifier ? News {News::Kind::learned, name, 1.0, {}} : News {News::Kind::failed, name, 0, why});
}
