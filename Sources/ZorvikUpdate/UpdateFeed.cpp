// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUpdate/UpdateFeed.h"

#include "ZorvikKit/Log.h"
#include "ZorvikUpdate/Appcast.h"
#include "ZorvikUpdate/NetworkFetch.h"
#include "ZorvikUpdate/UpdateAddress.h"
#include "ZorvikUpdate/linux/SystemVersion.h"

#include <QFuture>

namespace {

// Strict parsing refuses a malformed address instead of mending it. A missing key arrives as an
// invalid QVariant and fails the type test.
std::optional<QUrl> feedAddress(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

// Anything but a string becomes empty: a build stored as the number 42 is ignored, and comparisons
// fall back to the short version.
QString text(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

UpdateCheck::Result unknown(const QString& why)
{
    Log::write(QStringLiteral("[ZorvikUpdate] ") + why);
    return UpdateCheck::Result::unknown();
}

} // namespace

UpdateFeed::UpdateFeed(
    std::optional<QUrl> feedURL, QString currentBuild, QString currentShortVersion, QString systemVersion, Fetch fetch)
    : address(std::move(feedURL))
    , build(std::move(currentBuild))
    , shortVersion(std::move(currentShortVersion))
    , system(std::move(systemVersion))
    , fetch(std::move(fetch))
{
}

// The system version is read once, here, and stays fixed for the life of the value.
UpdateFeed UpdateFeed::fromBundle(const BundleInfo& bundle, Fetch fetch)
{
    return fromBundle(bundle, std::move(fetch), SystemVersion::read());
}

UpdateFeed UpdateFeed::fromBundle(const BundleInfo& bundle, Fetch fetch, QString systemVersion)
{
    const QVariantMap& info = bundle.infoDictionary;
    return UpdateFeed(feedAddress(info.value(QStringLiteral("SUFeedURL"))),
        text(info.value(QStringLiteral("CFBundleVersion"))),
        text(info.value(QStringLiteral("CFBundleShortVersionString"))), std::move(systemVersion), std::move(fetch));
}

// The closure shares ownership of one NetworkFetch, so copies of it, and of a feed holding it, use
// the same network thread; the last copy destroyed ends it. `clock` must outlive them.
UpdateFeed::Fetch UpdateFeed::networkFetch(Clock& clock)
{
    auto network = std::make_shared<NetworkFetch>(clock);
    return [network](const QUrl& url) { return network->get(url); };
}

bool UpdateFeed::isUsable() const
{
    return address && UpdateAddress::isAllowed(*address);
}

// Problems known beforehand give a ready future without calling the fetch; otherwise the result
// follows from the fetch's answer.
QFuture<UpdateCheck::Result> UpdateFeed::check() const
{
    if (!address)
        return QtFuture::makeReadyFuture(
            unknown(QStringLiteral("No update feed address is configured; not checking.")));
    if (!UpdateAddress::isAllowed(*address))
        return QtFuture::makeReadyFuture(unknown(QStringLiteral("Ignoring the update feed address ")
            + Log::escaped(address->toDisplayString()) + QStringLiteral(": it must use https.")));
    // Calling an empty std::function would throw.
    if (!fetch)
        return QtFuture::makeReadyFuture(UpdateCheck::Result::unknown());

    // The continuation captures copies, not `this`, so the feed may be destroyed while a read is
    // open. Launch::Async keeps parsing off the thread that finished the fetch. The last two
    // handlers turn a cancelled or throwing stage into `unknown`, so callers need handle neither.
    return fetch(*address)
        .then(QtFuture::Launch::Async,
            [build = build, shortVersion = shortVersion, system = system](std::optional<QByteArray> body) {
                // A failed read was logged by the fetch.
                if (!body)
                    return UpdateCheck::Result::unknown();
                const QList<Appcast::Item> items = Appcast::parse(*body);
                // An empty body, a malformed document and one without versioned items all end
                // here.
                if (items.isEmpty())
                    return unknown(QStringLiteral("The update feed holds no release that could be read."));
                return UpdateCheck::newest(items, build, shortVersion, system);
            })
        .onCanceled([] { return UpdateCheck::Result::unknown(); })
        .onFailed([] { return UpdateCheck::Result::unknown(); });
}
