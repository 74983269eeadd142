#!/usr/bin/env python3
"""Scores detected notes against the evaluation set's ground truth, in the style of note-transcription
metrics: a detected note matches a reference note when their onsets lie within 50 ms and (for the
note metric) their MIDI notes are equal; each note matches at most once (maximum matching).

    python3 eval/score.py SET_DIR DETECTED_DIR [--json OUT.json]

SET_DIR holds set.csv and NAME.truth.csv; DETECTED_DIR holds NAME.notes.csv (onset_s,offset_s,note).
Columns: note P/R/F1 (onset +-50 ms, exact note), octave-tolerant F1 (same pitch class), onset-only
F1, median and largest onset delay of the exactly matched notes (ms, detected minus reference), the
share of them found within 40 ms of the reference onset, and the recall of reference notes E1..C#2
(MIDI 28..37) where a clip has any.
"""
import csv
import json
import os
import statistics
import sys

TOLERANCE = 0.05
LOW_NOTES = range(28, 38)
OFFSET_RATIO = 0.2
OFFSET_MIN = 0.05


def read_notes(path):
    notes = []
    with open(path) as f:
        for row in csv.DictReader(f):
            notes.append((float(row["onset_s"]), float(row["offset_s"]), int(row["note"])))
    return notes


def match(ref, det, same):
    """Maximum bipartite matching of reference and detected notes (augmenting paths)."""
    candidates = []
    for i, r in enumerate(ref):
        candidates.append([j for j, d in enumerate(det) if abs(d[0] - r[0]) <= TOLERANCE and same(r[2], d[2])])
    owner = {}

    def augment(i, seen):
        for j in candidates[i]:
            if j in seen:
                continue
            seen.add(j)
            if j not in owner or augment(owner[j], seen):
                owner[j] = i
                return True
        return False

    sys.setrecursionlimit(10000)
    for i in range(len(ref)):
        augment(i, set())
    return [(i, j) for j, i in owner.items()]


def match_with_offsets(ref, det):
    """Exact-note matches whose offsets also agree, within a fifth of the reference note's length or
    50 ms, whichever is longer (mir_eval's default)."""
    pairs = []
    for i, r in enumerate(ref):
        tolerance = max(OFFSET_MIN, OFFSET_RATIO * (r[1] - r[0]))
        pairs.append([j for j, d in enumerate(det)
                      if abs(d[0] - r[0]) <= TOLERANCE and r[2] == d[2] and abs(d[1] - r[1]) <= tolerance])
    owner = {}

    def augment(i, seen):
        for j in pairs[i]:
            if j not in seen:
                seen.add(j)
                if j not in owner or augment(owner[j], seen):
                    owner[j] = i
                    return True
        return False

    for i in range(len(ref)):
        augment(i, set())
    return list(owner.items())


def prf(matches, n_ref, n_det):
    p = matches / n_det if n_det else 0.0
    r = matches / n_ref if n_ref else 0.0
    f = 2 * p * r / (p + r) if p + r else 0.0
    return p, r, f


def score_clip(ref, det):
    exact = match(ref, det, lambda a, b: a == b)
    octave = match(ref, det, lambda a, b: a % 12 == b % 12)
    onset = match(ref, det, lambda a, b: True)
    offset = match_with_offsets(ref, det)
    delays = [det[j][0] - ref[i][0] for i, j in exact]
    low_ref = [i for i, r in enumerate(ref) if r[2] in LOW_NOTES]
    low_found = sum(1 for i, _ in exact if ref[i][2] in LOW_NOTES)
    return {
        "ref": len(ref),
        "det": len(det),
        "exact": len(exact),
        "octave": len(octave),
        "onset": len(onset),
        "offset": len(offset),
        "delays": delays,
        "low_ref": len(low_ref),
        "low_found": low_found,
    }


def summarise(s):
    p, r, f = prf(s["exact"], s["ref"], s["det"])
    d = sorted(s["delays"])
    return {
        "notes": s["ref"],
        "found": s["det"],
        "P": p,
        "R": r,
        "F1": f,
        "octF1": prf(s["octave"], s["ref"], s["det"])[2],
        "onsetF1": prf(s["onset"], s["ref"], s["det"])[2],
        "offsetF1": prf(s["offset"], s["ref"], s["det"])[2],
        "medianMs": statistics.median(d) * 1000 if d else float("nan"),
        "maxMs": d[-1] * 1000 if d else float("nan"),
        "within40": sum(1 for x in d if x <= 0.04) / len(d) if d else float("nan"),
        "lowRecall": s["low_found"] / s["low_ref"] if s["low_ref"] else None,
    }


def row(name, m):
    low = f"{m['lowRecall']:.2f}" if m["lowRecall"] is not None else "   -"
    return (f"{name:24s} {m['notes']:5d} {m['found']:5d} {m['P']:5.2f} {m['R']:5.2f} {m['F1']:5.2f} "
            f"{m['octF1']:6.2f} {m['onsetF1']:7.2f} {m['medianMs']:7.1f} {m['maxMs']:6.1f} {m['within40']:6.2f} {low:>6s} {m['offsetF1']:6.2f}")


def main():
    args = sys.argv[1:]
    json_out = None
    if "--json" in args:
        k = args.index("--json")
        json_out = args[k + 1]
        del args[k:k + 2]
    if len(args) != 2:
        print(__doc__)
        return 2
    set_dir, det_dir = args
    with open(os.path.join(set_dir, "set.csv")) as f:
        clips = list(csv.DictReader(f))
    print(f"{'clip':24s} {'notes':>5s} {'found':>5s} {'P':>5s} {'R':>5s} {'F1':>5s} {'octF1':>6s} {'onsetF1':>7s} "
          f"{'med ms':>7s} {'max ms':>6s} {'<=40ms':>6s} {'E1-C#2':>6s} {'offF1':>6s}")
    groups = {}
    results = {}
    for clip in clips:
        name = clip["name"]
        ref = read_notes(os.path.join(set_dir, name + ".truth.csv"))
        det_path = os.path.join(det_dir, name + ".notes.csv")
        det = read_notes(det_path) if os.path.exists(det_path) else []
        s = score_clip(ref, det)
        m = summarise(s)
        results[name] = m
        print(row(name, m))
        keys = ["all", clip["family"]]
        if clip["plucked"] == "1":
            keys.append("plucked")
        for key in keys:
            g = groups.setdefault(key, {"ref": 0, "det": 0, "exact": 0, "octave": 0, "onset": 0, "offset": 0, "delays": [],
                                        "low_ref": 0, "low_found": 0, "clips": []})
            for field in ("ref", "det", "exact", "octave", "onset", "offset", "low_ref", "low_found"):
                g[field] += s[field]
            g["delays"] += s["delays"]
            g["clips"].append(m["F1"])
    print()
    for key in ["all", "plucked", "guitar", "bass", "cello", "sax", "voice"]:
        if key in groups:
            m = summarise(groups[key])
            results["_" + key] = m
            print(row(f"[{key}] min clip F1 {min(groups[key]['clips']):.2f}", m))
    if json_out:
        with open(json_out, "w") as f:
            json.dump(results, f, indent=1, default=str)
    return 0


if __name__ == "__main__":
    sys.exit(main())
