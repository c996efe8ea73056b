// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUpdate/Appcast.h"

#include "ZorvikKit/Text.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QXmlStreamReader>

namespace Appcast {

namespace {

// Working state of one parse, fed the reader's events. Names are compared exactly as written, prefix
// included, so a feed that binds the release namespace to another prefix yields nothing from those names.
class FeedSink {
public:
    void startElement(QStringView name, const QXmlStreamAttributes& attributes)
    {
        collected.clear();
        if (name == u"item") {
            inItem = true;
            shortVersion.clear();
            build.clear();
            downloadURL.reset();
            minimumSystemVersion.reset();
            releaseNotes.reset();
            return;
        }
        if (!inItem || name != u"enclosure" || attributes.isEmpty())
            return;
        if (attributes.hasAttribute(QLatin1StringView("url"))) {
            const QString text = attributes.value(QLatin1StringView("url")).toString();
            const QUrl url(text, QUrl::StrictMode);
            if (!text.isEmpty() && url.isValid())
                downloadURL = url;
        }
        if (const QStringView version = attributes.value(QLatin1StringView("sparkle:version")); !version.isEmpty())
            build = version.toString();
        if (const QStringView version = attributes.value(QLatin1StringView("sparkle:shortVersionString"));
            !version.isEmpty())
            shortVersion = version.toString();
    }

    void characters(QStringView text) { collected.append(text); }

    void endElement(QStringView name)
    {
        if (inItem)
            finishElement(name, Text::trimmed(collected));
        collected.clear();
    }

    QList<Item> items;

private:
    void finishElement(QStringView name, const QString& text)
    {
        if (name == u"sparkle:shortVersionString") {
            if (!text.isEmpty())
                shortVersion = text;
        } else if (name == u"sparkle:version") {
            if (!text.isEmpty())
                build = text;
        } else if (name == u"sparkle:minimumSystemVersion") {
            if (!text.isEmpty())
                minimumSystemVersion = text;
        } else if (name == u"description") {
            if (!text.isEmpty())
                releaseNotes = text;
        } else if (name == u"title") {
            // Only a fallback: a short version from the enclosure or its own element wins.
            if (shortVersion.isEmpty() && !text.isEmpty())
                shortVersion = text;
        } else if (name == u"item") {
            inItem = false;
            if (!shortVersion.isEmpty() || !build.isEmpty())
                items.append(Item {shortVersion, build, downloadURL, minimumSystemVersion, releaseNotes});
        }
    }

    bool inItem = false;
    QString collected;
    QString shortVersion;
    QString build;
    std::optional<QUrl> downloadURL;
    std::optional<QString> minimumSystemVersion;
    std::optional<QString> releaseNotes;
};

// Whether the document names an encoding other than UTF-8, by byte order mark or by its XML declaration.
bool declaresOtherEncoding(QByteArrayView document)
{
    const auto sniffed = QStringConverter::encodingForData(document, u'<');
    if (sniffed && *sniffed != QStringConverter::Utf8)
        return true;
    if (document.startsWith("\xEF\xBB\xBF"))
        document = document.sliced(3);
    if (!document.startsWith("<?xml"))
        return false;
    const qsizetype end = document.indexOf("?>");
    const QByteArrayView declaration = document.first(end < 0 ? std::min<qsizetype>(document.size(), 256) : end);
    static const QRegularExpression encoding(QStringLiteral(R"(encoding\s*=\s*["']([^"']*)["'])"));
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(declaration));
    if (!match.hasMatch())
        return false;
    const QString name = match.captured(1).toLower();
    return name != u"utf-8" && name != u"utf8";
}

} // namespace

QList<Item> parse(QByteArrayView document)
{
    if (document.isEmpty() || document.size() > maximumSize)
        return {};

    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    // The reader would reject a whole UTF-8 document for one invalid byte before reporting anything, so
    // UTF-8 is decoded here, each invalid sequence becoming U+FFFD; other declared encodings are left to it.
    if (declaresOtherEncoding(document))
        reader.addData(document.toByteArray());
    else
        reader.addData(QString::fromUtf8(document));

    FeedSink sink;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maximumDepth)
                return sink.items;
            sink.startElement(reader.qualifiedName(), reader.attributes());
            break;
        case QXmlStreamReader::Characters:
            sink.characters(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            sink.endElement(reader.qualifiedName());
            break;
        case QXmlStreamReader::DTD:
            // Feeds never need declarations, and their entities are how a small document expands into
            // gigabytes: stop reading before any of them is used.
            return sink.items;
        case QXmlStreamReader::Invalid:
            return sink.items;
        default:
            break;
        }
    }
    return sink.items;
}

} // namespace Appcast
