// SPDX-License-Identifier: Apache-2.0

// Reads fuzzed JSON objects as context snapshots: whatever reads must write again and read back equal. The
// bytes choose, key by key of the records, whether a key is missing and what value of which type it has,
// so that most inputs get past the JSON syntax into the records' own rules.
#include "ZorvikContract/ContextSnapshot.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Turns the fuzzer's bytes into a JSON object shaped like a ContextSnapshot and aborts if an
// accepted snapshot cannot be written or does not read back equal. Bytes hands out the input in
// order, and build walks the table of keys, spending one byte on the kind of each value and more
// on the value itself. The same input therefore gives the same object, which makes a failure
// repeatable. An object that is rejected is a normal result.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size)
        : data(data)
        , size(size)
    {
    }
    // Past the end of the input it gives zeros without end. A zero means a missing key in build,
    // so a short input simply leaves out the remaining keys.
    uint8_t next() { return at < size ? data[at++] : 0; }
    double number()
    {
        // One byte picks the form: whole numbers from -128 to 127, eighths such as 0.125,
        // multiples of 2 to the power of 56, or 64 arbitrary bits, which may be a NaN or an
        // infinity.
        switch (next() % 4) {
        case 0:
            return next() - 128;
        case 1:
            return (next() - 128) / 8.0;
        case 2:
            return double(int64_t(next()) << 56);
        default: {
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | next();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        }
    }
    QString text()
    {
        // At most seven bytes. Sequences that are not valid UTF-8 become replacement characters.
        const int length = next() % 8;
        QByteArray bytes;
        for (int i = 0; i < length; ++i)
            bytes.append(char(next()));
        return QString::fromUtf8(bytes);
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// The keys of each record, and the record a key holds when it holds one.
const std::map<QString, std::vector<std::pair<QString, QString>>>& records()
{
    // A record named as the second of a pair must have its own entry here, because build looks it
    // up with at(), which throws for an unknown name.
    static const std::map<QString, std::vector<std::pair<QString, QString>>> keys {
        {"ContextSnapshot",
            {{"capturedAt", ""}, {"frontApp", "AppInfo"}, {"window", "WindowInfo"}, {"focus", "FocusInfo"},
                {"selection", "SelectionInfo"}, {"clipboard", "ClipboardInfo"}, {"permissions", "PermissionStatus"},
                {"screenshotAvailable", ""}}},
        {"AppInfo", {{"name", ""}, {"bundleID", ""}, {"pid", ""}}},
        {"WindowInfo", {{"title", ""}, {"frame", "Rect"}}},
        {"Rect", {{"x", ""}, {"y", ""}, {"width", ""}, {"height", ""}}},
        {"FocusInfo", {{"role", ""}, {"isEditableText", ""}, {"value", ""}, {"placeholder", ""}}},
        {"SelectionInfo", {{"text", ""}, {"range", "TextRange"}}},
        {"TextRange", {{"location", ""}, {"length", ""}}},
        {"ClipboardInfo", {{"hasText", ""}, {"text", ""}}},
        {"PermissionStatus", {{"accessibility", ""}, {"screenRecording", ""}}},
    };
    return keys;
}

QJsonObject build(Bytes& bytes, const QString& record, int depth)
{
    QJsonObject object;
    for (const auto& [key, nested] : records().at(record)) {
        // Kinds 6 and 7 both reach the default branch, so a nested record is twice as likely as
        // any other kind.
        switch (bytes.next() % 8) {
        case 0:
            break; // missing
        case 1:
            object.insert(key, QJsonValue::Null);
            break;
        case 2:
            object.insert(key, bool(bytes.next() & 1));
            break;
        case 3:
            object.insert(key, bytes.number());
            break;
        case 4:
            object.insert(key, bytes.text());
            break;
        case 5:
            object.insert(key, QJsonArray {bytes.number()});
            break;
        default:
            // The table nests no deeper than ContextSnapshot, WindowInfo, Rect, which is depth 2,
            // so the limit only matters if records are added. Keys without a record of their own
            // get an object with one random key.
            if (!nested.isEmpty() && depth < 3)
                object.insert(key, build(bytes, nested, depth + 1));
            else
                object.insert(key, QJsonObject {{bytes.text(), bytes.number()}});
            break;
        }
    }
    return object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes bytes(data, size);
    const QJsonObject object = build(bytes, QStringLiteral("ContextSnapshot"), 0);
    const auto snapshot = ContextSnapshot::fromJson(object);
    if (!snapshot)
        return 0;
    const auto written = snapshot->toJson();
    // What was read must be writable, so a number JSON cannot hold must not have got into the
    // snapshot. The abort is what the fuzzer reports as a crash.
    if (!written)
        std::abort();
    const auto again = ContextSnapshot::fromJson(*written);
    if (!again || !(*again == *snapshot))
        std::abort();
    return 0;
}
