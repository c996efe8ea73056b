#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0

"""Writes the wide wake-phrase corpus, split by voice into a tuning half and a validation half.

    bench/wake/make-corpus --wide OUT_DIR [--jobs N] [--long-minutes M] [NAME...]

For every NAME (default: zorvik nova atlas) and each half, OUT_DIR/<half>/<NAME>/ holds 16 kHz mono 16-bit WAV files:
pos_* say "hey NAME" alone, at the start, middle or end of a sentence, with and without a pause after it; alike_*
say look-alike names (sharing the name's vowels or its consonant frame) and the name without "hey"; speech_* are
ordinary sentences from the fortune databases. OUT_DIR/<half>/long/ holds about M minutes (default 30) of ordinary
speech in 30-second files, for false triggers per hour; once a half's passages are all spoken, they are spoken
again in other voices. Each folder's texts.tsv says what each of its files says.

The halves share no voice: espeak-ng's English accents and its voice variants are each split in two, and a half
speaks only with its own accents and variants. The carrier sentences, look-alikes and ordinary sentences differ
between the halves too. Every file is spoken at its own speed and pitch, and is left clean, mixed with white, pink
or brown noise at 20, 10 or 5 dB SNR, given room reverberation (sox), or both. The choices are drawn from a
generator seeded by the file's name, so the corpus is the same on every run; a file already there is kept.
"""
import argparse
import array
import math
import os
import random
import subprocess
import sys
import tempfile
import wave
import zlib
from multiprocessing import Pool

RATE = 16000

# The English accents espeak-ng has, split between the halves.
ACCENTS = {
    "tune": ["en-us", "en-gb", "en-gb-x-rp", "en-029"],
    "valid": ["en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-gbcwmd", "en-us-nyc"],
}

POSITIVES = {  # {n} is the name; <p> a pause of its own after the phrase
    "tune": [
        "hey {n}",
        "hey {n}, what time is it",
        "hey {n} open the browser",
        "okay. hey {n}",
        "so I was thinking, hey {n}, turn the lights on",
        "I said hey {n} what is next",
        "hey {n}<p> set a timer for ten minutes",
        "can you hear me, hey {n}",
    ],
    "valid": [
        "hey {n}",
        "hey {n}, play some music",
        "hey {n} how is the weather",
        "right then. hey {n}",
        "and after lunch, hey {n}, read my mail",
        "well hey {n} what did I miss",
        "hey {n}<p> call my sister",
        "one more thing, hey {n}",
    ],
}

LOOKALIKES = {
    "zorvik": {
        "tune": ["hey zorro", "hey corvette", "hey server", "say orbit", "hey, sort it out", "hey norfolk",
                 "zorvik", "the zorvik file is ready"],
        "valid": ["hey morbid", "hey forward", "hey zora", "hey george, thick soup", "hey, sore wrist",
                  "a serving dish", "zorvik is a name", "call zorvik later"],
    },
    "nova": {
        "tune": ["hey over", "hey nora", "hey sofa", "hey, no way", "hey noah", "say nova", "nova",
                 "the nova file is ready"],
        "valid": ["hey lover", "hey, no problem", "hey nevada", "hey, know what", "hey rover", "stay over",
                  "nova is bright tonight", "call nova later"],
    },
    "atlas": {
        "tune": ["hey dallas", "hey alice", "hey at least", "hey cutlass", "hey atlanta", "say atlas", "atlas",
                 "the atlas file is ready"],
        "valid": ["hey palace", "hey, that last one", "hey axles", "hey alex", "hey antlers", "pay less",
                  "open the atlas", "atlas is a book"],
    },
}
# Names without their own look-alikes get generic ones, and the name without "hey".
GENERIC_LOOKALIKES = {
    "tune": ["hey there, how are you", "hey, sort it out", "{n}", "the {n} file is ready"],
    "valid": ["hey, wait for me", "hey you, come here", "{n} is a name", "call {n} later"],
}

CONDITIONS = ["clean", "noise20", "noise10", "noise5", "reverb", "reverb+noise10"]
SPEEDS = [120, 140, 160, 175, 190, 210]
PITCHES = [25, 40, 50, 60, 75]
FORTUNE_FILES = ["/usr/share/games/fortunes/fortunes", "/usr/share/games/fortunes/literature",
                 "/usr/share/games/fortunes/riddles"]


def rng_for(key):
    return random.Random(zlib.crc32(key.encode()))


def variants():
    out = subprocess.run(["espeak-ng", "--voices=variant"], capture_output=True, text=True, check=True).stdout
    names = sorted({line.split()[3] for line in out.splitlines()[1:] if len(line.split()) >= 4})
    return names


def voice_pools():
    """Voices of each half: its accents, alone and with each of its variants."""
    names = variants()
    halves = {"tune": names[0::2], "valid": names[1::2]}
    return {half: [a for a in ACCENTS[half]] + [a + "+" + v for a in ACCENTS[half] for v in halves[half]]
            for half in ACCENTS}


def fortunes():
    """Short ordinary sentences and long passages from the fortune databases, without names or "hey"."""
    texts = []
    for path in FORTUNE_FILES:
        if not os.path.exists(path):
            continue
        with open(path, encoding="latin-1") as f:
            for chunk in f.read().split("\n%\n"):
                lines = [line for line in chunk.splitlines() if not line.strip().startswith("--")]
                text = " ".join(" ".join(lines).split())
                if not text or not text.isascii():
                    continue
                low = text.lower()
                if "hey" in low or any(name in low for name in LOOKALIKES):
                    continue
                texts.append(text.replace("<", " ").replace(">", " ").replace("&", " and "))
    return texts


def ssml(text):
    return "<speak>" + text.replace("<p>", '<break time="700ms"/>') + "</speak>"


def read_wav(path):
    with wave.open(path) as w:
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    return data


def write_wav(path, samples):
    data = array.array("h", samples)
    if sys.byteorder == "big":
        data.byteswap()
    tmp = path + ".part"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())
    os.replace(tmp, path)


def noise(kind, count, rng):
    out = [0.0] * count
    if kind == "white":
        for i in range(count):
            out[i] = rng.gauss(0, 1)
    elif kind == "brown":
        v = 0.0
        for i in range(count):
            v = 0.995 * v + rng.gauss(0, 1)
            out[i] = v
    else:  # pink, by Paul Kellet's economy filter
        b0 = b1 = b2 = 0.0
        for i in range(count):
            w = rng.gauss(0, 1)
            b0 = 0.99765 * b0 + w * 0.0990460
            b1 = 0.96300 * b1 + w * 0.2965164
            b2 = 0.57000 * b2 + w * 1.0526913
            out[i] = b0 + b1 + b2 + w * 0.1848
    return out


def speech_power(samples):
    """Mean square of the 20 ms frames within 30 dB of the loudest: the speech, not the pauses."""
    frame = RATE // 50
    powers = [sum(s * s for s in samples[i:i + frame]) / frame for i in range(0, len(samples) - frame + 1, frame)]
    if not powers:
        return 1.0
    top = max(powers)
    loud = [p for p in powers if p > top / 1000]
    return max(sum(loud) / len(loud), 1.0)


def render(job):
    path, text, voice, speed, pitch, condition, seed = job
    if os.path.exists(path):
        return path
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "raw.wav")
        conv = os.path.join(tmp, "conv.wav")
        subprocess.run(["espeak-ng", "-m", "-v", voice, "-s", str(speed), "-p", str(pitch), "-w", raw, ssml(text)],
                       check=True, capture_output=True)
        effects = ["pad", "0.5", "0.5"]
        if condition.startswith("reverb"):
            room = rng.choice([(40, 50, 60), (60, 40, 90), (80, 30, 100)])
            effects += ["reverb", str(room[0]), "50", str(room[1]), "100", "0", "-2", "gain", "-n", "-3"]
        else:
            effects += ["gain", "-n", "-3"]
        # -R: sox's dither, otherwise seeded afresh each run, stays the same.
        subprocess.run(["sox", "-R", "-q", "-V1", raw, "-r", "16000", "-c", "1", "-b", "16", conv] + effects,
                       check=True)
        samples = read_wav(conv)
    level = rng.choice([0.15, 0.35, 0.7])  # quiet, ordinary and close speech
    out = [s * level for s in samples]
    if "noise" in condition:
        snr = float(condition.split("noise")[1])
        n = noise(rng.choice(["white", "pink", "brown"]), len(out), rng)
        scale = math.sqrt(speech_power(out) / (sum(v * v for v in n) / len(n)) / 10 ** (snr / 10))
        out = [s + scale * v for s, v in zip(out, n)]
    write_wav(path, [max(-32768, min(32767, int(round(s)))) for s in out])
    return path


def plan(out_dir, names, long_minutes):
    pools = voice_pools()
    texts = fortunes()
    # Sentences go to one half or the other by their own checksum: no sentence is in both.
    by_half = {"tune": [], "valid": []}
    for text in texts:
        by_half["tune" if zlib.crc32(text.encode()) % 2 == 0 else "valid"].append(text)
    jobs = []

    def job(folder, stem, text, half):
        path = os.path.join(folder, stem + ".wav")
        rng = rng_for(path[len(out_dir):])
        voice = rng.choice(pools[half])
        return (path, text, voice, rng.choice(SPEEDS), rng.choice(PITCHES), rng.choice(CONDITIONS),
                rng.getrandbits(32))

    for half in ("tune", "valid"):
        short = [t for t in by_half[half] if 4 <= len(t.split()) <= 14]
        rng_for(half).shuffle(short)
        for name in names:
            folder = os.path.join(out_dir, half, name)
            os.makedirs(folder, exist_ok=True)
            alikes = LOOKALIKES.get(name, {}).get(half) or GENERIC_LOOKALIKES[half]
            alikes = [a.format(n=name) for a in alikes]
            for k in range(8):  # every sentence in eight renditions: other voices, speeds and rooms
                for i, template in enumerate(POSITIVES[half]):
                    jobs.append(job(folder, f"pos_s{i}r{k}", template.format(n=name), half))
                for i, text in enumerate(alikes):
                    jobs.append(job(folder, f"alike_s{i}r{k}", text, half))
            for i, text in enumerate(short[:64]):
                jobs.append(job(folder, f"speech_s{i}", text, half))
        # Long negatives: passages joined into files of about 30 seconds.
        folder = os.path.join(out_dir, half, "long")
        os.makedirs(folder, exist_ok=True)
        passages = list(by_half[half])
        rng_for(half + "long").shuffle(passages)
        words_per_file = 75
        count = int(long_minutes * 2)
        index = 0
        for i in range(count):
            if index >= len(passages):  # the half's passages are all spoken: again, in other voices
                index = 0
            text = []
            while len(" ".join(text).split()) < words_per_file and index < len(passages):
                text.append(passages[index])
                index += 1
            jobs.append(job(folder, f"long_{i:03d}", " ".join(text), half))
    return jobs


def write_texts(jobs):
    """Each folder's texts.tsv: a line per file, its name without .wav, a tab and what it says (the benchmark
    tells look-alikes that the wake rule itself accepts from true negatives by it)."""
    by_folder = {}
    for path, text, *_ in jobs:
        by_folder.setdefault(os.path.dirname(path), []).append((os.path.basename(path)[:-4], text))
    for folder, rows in by_folder.items():
        with open(os.path.join(folder, "texts.tsv"), "w") as f:
            for stem, text in sorted(rows):
                f.write(stem + "\t" + " ".join(text.replace("<p>", " ").split()) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("names", nargs="*", default=["zorvik", "nova", "atlas"])
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--long-minutes", type=float, default=30)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    jobs = plan(out, [n.lower() for n in args.names], args.long_minutes)
    write_texts(jobs)
    with Pool(args.jobs) as pool:
        for _ in pool.imap_unordered(render, jobs, chunksize=4):
            pass
    print(f"make-corpus: {len(jobs)} files in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
