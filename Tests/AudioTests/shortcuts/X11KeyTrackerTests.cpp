// SPDX-License-Identifier: Apache-2.0

// The X11 key tap's bookkeeping of held keys: translation into the shortcut code space, auto-repeat, and
// recovery from key-ups that never arrived.
#include "ZorvikAudio/shortcuts/ModifierFlags.h"
#include "ZorvikAudio/shortcuts/linux/X11KeyTracker.h"

#include <QTest>

using namespace ModifierFlags;
using namespace std::chrono_literals;
using Event = KeyTap::Event;
using Type = KeyTap::EventType;
using Meaning = X11KeyTracker::KeyMeaning;

// Registers the type with Qt's meta-type system, which addColumn and QFETCH use to store and read
// back the meaning column. The macro specialises a Qt template, so it has to stand at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(X11KeyTracker::KeyMeaning)

namespace {

// A small keyboard: X keycodes of a usual evdev layout.
constexpr quint8 controlLeft = 37;
constexpr quint8 controlRight = 105;
constexpr quint8 altLeft = 64;
constexpr quint8 shiftLeft = 50;
constexpr quint8 spaceKey = 65;
constexpr quint8 aKey = 38;
// Stands for a key that exists on the keyboard but has no code in the shortcut space.
constexpr quint8 semicolonKey = 47;

// Fills the table through meaningOf, so the tracker tests run on the same translation that
// keysymMeanings checks. Keycodes not assigned here keep a value-initialised meaning.
X11KeyTracker::Keymap keymap()
{
    X11KeyTracker::Keymap map {};
    map[controlLeft] = X11KeyTracker::meaningOf(0xffe3); // Control_L
    map[controlRight] = X11KeyTracker::meaningOf(0xffe4); // Control_R
    map[altLeft] = X11KeyTracker::meaningOf(0xffe9); // Alt_L
    map[shiftLeft] = X11KeyTracker::meaningOf(0xffe1); // Shift_L
    map[spaceKey] = X11KeyTracker::meaningOf(0x20); // space
    // The letter a translates to code 0, so zero is a real key code and must not be read as "no
    // key".
    map[aKey] = X11KeyTracker::meaningOf(0x61); // a
    map[semicolonKey] = X11KeyTracker::meaningOf(0x3b); // semicolon
    return map;
}

// Builds the snapshot that resync takes: the keys the keyboard reports as down, indexed by raw X
// keycode and not by translated code.
X11KeyTracker::KeySet held(std::initializer_list<quint8> keycodes)
{
    X11KeyTracker::KeySet set;
    for (quint8 keycode : keycodes)
        set.set(keycode);
    return set;
}

// A fixed base time. The tests pass times by hand, so the one-second limit can be checked to the
// millisecond without waiting.
const Clock::TimePoint start {1000s};

} // namespace

// Drives the tracker directly with keycodes, a pressed flag and a time, so no X server is needed.
// key() answers with at most one event for one key, while resync() compares the tracker's state
// with a whole keyboard snapshot and answers with a list.
class X11KeyTrackerTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Left and right modifiers have codes of their own but share a flag: Control_L and Control_R
    // give 59 and 62, both with control. Keys that are not modifiers carry flag 0, and Meaning {}
    // is the result for a keysym without a name.
    void keysymMeanings_data()
    {
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<Meaning>("meaning");
        QTest::newRow("Control_L") << 0xffe3u << Meaning {59, control};
        QTest::newRow("Control_R") << 0xffe4u << Meaning {62, control};
        QTest::newRow("Shift_R") << 0xffe2u << Meaning {60, shift};
        QTest::newRow("Alt_L is option") << 0xffe9u << Meaning {58, option};
        // AltGr has its own keysym but takes 61, the right-hand partner of Alt_L's 58, so it holds
        // the option flag as well.
        QTest::newRow("AltGr is option") << 0xfe03u << Meaning {61, option};
        QTest::newRow("Super_L is cmd") << 0xffebu << Meaning {55, command};
        QTest::newRow("Super_R is cmd") << 0xffecu << Meaning {54, command};
        QTest::newRow("space") << 0x20u << Meaning {49, 0};
        QTest::newRow("Return") << 0xff0du << Meaning {36, 0};
        QTest::newRow("Tab") << 0xff09u << Meaning {48, 0};
        // X sends this keysym for Tab with shift held, so it has to share code 48 with Tab or
        // shortcuts with shift and Tab would not match.
        QTest::newRow("ISO_Left_Tab") << 0xfe20u << Meaning {48, 0};
        QTest::newRow("Escape") << 0xff1bu << Meaning {53, 0};
        QTest::newRow("BackSpace is delete") << 0xff08u << Meaning {51, 0};
        QTest::newRow("Left") << 0xff51u << Meaning {123, 0};
        QTest::newRow("Up") << 0xff52u << Meaning {126, 0};
        QTest::newRow("Right") << 0xff53u << Meaning {124, 0};
        QTest::newRow("Down") << 0xff54u << Meaning {125, 0};
        QTest::newRow("a") << 0x61u << Meaning {0, 0};
        // Both letter cases give the same code, because the code names the key and shift is
        // carried in the flags.
        QTest::newRow("A") << 0x41u << Meaning {0, 0};
        QTest::newRow("z") << 0x7au << Meaning {6, 0};
        QTest::newRow("0") << 0x30u << Meaning {29, 0};
        QTest::newRow("9") << 0x39u << Meaning {25, 0};
        QTest::newRow("F1") << 0xffbeu << Meaning {122, 0};
        QTest::newRow("F20") << 0xffd1u << Meaning {90, 0};
        // One past the end of the named function keys: F1 is 0xffbe, and 19 further is 0xffd1,
        // which is F20.
        QTest::newRow("F21 has no name") << 0xffd2u << Meaning {};
        QTest::newRow("forward Delete") << 0xffffu << Meaning {117, 0};
        // 0x80 is 128, above the other codes in this table, the highest of which is Up with 126,
        // so it collides with none of them.
        QTest::newRow("Print") << 0xff61u << Meaning {0x80, 0};
        QTest::newRow("Sys_Req is Print") << 0xff15u << Meaning {0x80, 0};
        // Is not folded into Return, although both keys are labelled Enter.
        QTest::newRow("keypad Enter has no name") << 0xff8du << Meaning {};
        QTest::newRow("semicolon has no name") << 0x3bu << Meaning {};
        QTest::newRow("Cyrillic a has no name") << 0x6c1u << Meaning {};
        QTest::newRow("NoSymbol") << 0u << Meaning {};
    }

    void keysymMeanings()
    {
        QFETCH(quint32, keysym);
        QFETCH(Meaning, meaning);
        QCOMPARE(X11KeyTracker::meaningOf(keysym), meaning);
    }

    void keysBecomeEvents()
    {
        X11KeyTracker tracker;
        tracker.setKeymap(keymap());
        // An empty snapshot starts the tracker with nothing held.
        tracker.resync({}, true);
        QCOMPARE(tracker.key(controlLeft, true, start), (Event {Type::flagsChanged, 59, control}));
        // The flags describe the state after the event, so they hold option for the key just
        // pressed as well as the control pressed before it.
        QCOMPARE(tracker.key(altLeft, true, start), (Event {Type::flagsChanged, 58, control | option}));
        QCOMPARE(tracker.key(spaceKey, true, start), (Event {Type::keyDown, 49, control | option}));
        // Auto-repeat of a held key is no event at all.
        QCOMPARE(tracker.key(spaceKey, true, start), std::nullopt);
        QCOMPARE(tracker.key(spaceKey, true, start), std::nullopt);
        QCOMPARE(tracker.key(spaceKey, false, start), (Event {Type::keyUp, 49, control | option}));
        // A second release, as some servers send for keys not down, is dropped.
        QCOMPARE(tracker.key(spaceKey, false, start), std::nullopt);
        // A key without a name is still reported, under a code of its own kind, so a listener can
        // tell that some other key was pressed.
        QCOMPARE(
            tracker.key(semicolonKey, true, start), (Event {Type::keyDown, KeyTap::unknownKeyCode, control | option}));
        // On a modifier's release the flags no longer contain it: control is gone and option,
        // still held, remains.
        QCOMPARE(tracker.key(controlLeft, false, start), (Event {Type::flagsChanged, 59, option}));
    }

    // The flag follows the set of held keys and not the last event. Releasing the left key leaves
    // control set because the right one is still down; the second release brings the flags to 0.
    void eitherControlKeyHoldsControl()
    {
        X11KeyTracker tracker;
        tracker.setKeymap(keymap());
        tracker.key(controlLeft, true, start);
        tracker.key(controlRight, true, start);
        QCOMPARE(tracker.key(controlLeft, false, start), (Event {Type::flagsChanged, 59, control}));
        QCOMPARE(tracker.key(controlRight, false, start), (Event {Type::flagsChanged, 62, 0}));
    }

    // With adoption on, keys already down become part of the state without producing events, yet
    // flags() shows them at once.
    void startAdoptsHeldKeysSilently()
    {
        X11KeyTracker tracker;
        tracker.setKeymap(keymap());
        QVERIFY(tracker.resync(held({controlLeft, altLeft}), true).empty());
        QCOMPARE(tracker.flags(), control | option);
        // Their key-ups are reported normally.
        QCOMPARE(tracker.key(altLeft, false, start), (Event {Type::flagsChanged, 58, control}));
    }

    void lostKeyUpsAreReleasedWhenActivityResumes()
    {
        X11KeyTracker tracker;
        tracker.setKeymap(keymap());
        // Sets the time of the last activity, from which resumes() measures the pause.
        tracker.touch(start);
        tracker.key(controlLeft, true, start);
        tracker.key(shiftLeft, true, start);
        tracker.key(spaceKey, true, start);
        // The limit is inclusive: after 999 ms the pause does not count yet, after exactly one
        // second it does.
        QVERIFY(!tracker.resumes(start + 999ms));
        QVERIFY(tracker.resumes(start + 1s));

        // The keyboard says only shift is still down: space comes up first, then control.
        const auto released = tracker.resync(held({shiftLeft, aKey}), false);
        // The plain key is released first so that its keyUp still carries control and shift, the
        // flags it was held with. The a key is in the snapshot but was not known to be down, and
        // yields no event.
        QCOMPARE(released, (std::vector<Event> {{Type::keyUp, 49, control | shift}, {Type::flagsChanged, 59, shift}}));
        // Without adoption the key now going down is still reported when its own event arrives.
        QCOMPARE(tracker.key(aKey, true, start + 1s), (Event {Type::keyDown, 0, shift}));
        // The a key is now tracked, so state and snapshot agree and there is nothing left to
        // release.
        QVERIFY(tracker.resync(held({shiftLeft, aKey}), false).empty());
    }
};

QTEST_GUILESS_MAIN(X11KeyTrackerTests)
#include "X11KeyTrackerTests.moc"
