// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/WakeClassifier.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The wake phrase's classifiers by name: the default name's, installed with the speech models, and the ones
// learned on this machine, kept in a cache folder one file a name. Asked for a name it has no classifier for, it
// starts learning that name in the background, one name at a time (a newer name cancels the older one's
// learning), and tells how the learning goes. A classifier made with other speech models than the installed ones
// is not used: its name is learned again.
//
// Any thread may ask; the learning's news comes on the learner's threads. The lock is never held while the
// learner or a handler is called. Made with std::make_shared: the learning's callbacks hold it weakly.
class WakeClassifiers : public std::enable_shared_from_this<WakeClassifiers> {
public:
    // Learns one name at a time, in the background.
    class Learner {
    public:
        // A learning under way; after `cancel` returns, its callbacks are not called again.
        class Learning {
        public:
            virtual ~Learning() = default;
            virtual void cancel() = 0;
        };
        using Progress = std::function<void(double fraction)>;
        // The classifier was written to the file, or `failure` says why not.
        using Done = std::function<void(bool learned, const QString& failure)>;

        virtual ~Learner() = default;
        // Why no name can be learned here ("espeak-ng is not installed"), in lower case; empty when names can.
        virtual QString unavailableReason() const = 0;
        // Starts learning `name` into the file at `path`. Callbacks come on any thread.
        virtual std::unique_ptr<Learning> learn(const QString& name, const QString& path, Progress progress, Done done)
            = 0;
    };

    // What is happening to a name's classifier, for the user.
    struct News {
        enum class Kind { progress, learned, failed };
        Kind kind = Kind::progress;
        QString name;
        double fraction = 0; // of `progress`
        QString failure; // of `failed`
    };
    using NewsHandler = std::function<void(const News&)>;

    struct Setup {
        // The installed speech models' identity (WakeModelFolder::identity); empty when there are none.
        QString frontEnd;
        // Why there are no models, when there are none.
        QString missingModels;
        // The default name's classifier, as installed; ignored when made with other models.
        std::optional<WakeClassifier> installed;
        // Where learned classifiers are kept.
        QString cacheFolder;
        // Nothing: no name is learned on this machine.
        std::shared_ptr<Learner> learner;
    };

    explicit WakeClassifiers(Setup setup);
    ~WakeClassifiers();
    WakeClassifiers(const WakeClassifiers&) = delete;
    WakeClassifiers& operator=(const WakeClassifiers&) = delete;

    // The name's classifier when one is ready. Otherwise nothing, `why` says why ("learning the name", …) and the
    // name's learning starts when it can.
    std::shared_ptr<const WakeClassifier> classifierFor(const QString& name, QString* why = nullptr);
    // Registers the handler of the learning's news (replacing the previous one).
    void onNews(NewsHandler handler);

    // The cache file's name for a name: the name itself when it is lower-case letters only, else "_" and its UTF-8
    // bytes in hex; ".wake" after it.
    static QString fileName(const QString& name);
    // The folder learned classifiers are kept in: "zorvik/wake" under the user's cache folder.
    static QString defaultCacheFolder();

private:
    void learnt(quint64 generation, const QString& name, bool learned, const QString& failure);
    void progressed(quint64 generation, const QString& name, double fraction);
    std::shared_ptr<const WakeClassifier> loadUsable(const QString& path) const;

    const Setup setup;
    std::mutex lock;
    QHash<QString, std::shared_ptr<const WakeClassifier>> ready;
    // Names whose learning failed in this run, with why: not tried again until the application starts anew.
    QHash<QString, QString> failed;
    QString learningName;
    std::unique_ptr<Learner::Learning> learning;
    quint64 generation = 0;
    NewsHandler newsHandler;
};
