#!/usr/bin/env python3
"""Scores detected notes against the evaluation set's ground truth, in the style of note-transcription
metrics: a detected note matches a reference note when their onsets lie within 50 ms and (for the
note metric) their MIDI notes are equal; each note matches at most once (maximum matching).

    python3 eval/score.py SET_DIR DETECTED_DIR [--json OUT.json] [--brief] [--family NAME]

SET_DIR holds set.csv and NAME.truth.csv (eval/make_set.py), or index.csv and NAME.notes.csv
(tools/make-ear-data.py; guitar and bass count as plucked); DETECTED_DIR holds NAME.notes.csv
(onset_s,offset_s,note). Columns: note P/R/F1 (onset +-50 ms, exact note), extra notes (detected
notes without an exact match, as a share of the reference notes), octave-tolerant F1 (same pitch
class), onset-only F1, median and largest onset delay of the exactly matched notes (ms, detected minus
reference), the share of them found within 40 ms of the reference onset, the share of plucked E2..A2
reference notes (MIDI 40..45) found within 20 ms, the recall of reference notes E1..C#2 (MIDI 28..37),
and offset F1. --brief prints the totals and families only; --family scores that family's clips only.
"""
import csv
import json
import os
import statistics
import sys

TOLERANCE = 0.05
LOW_NOTES = range(28, 38)
LOW_STRINGS = range(40, 46)
QUICK = 0.02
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


def score_clip(ref, det, plucked=False):
    exact = match(ref, det, lambda a, b: a == b)
    octave = match(ref, det, lambda a, b: a % 12 == b % 12)
    onset = match(ref, det, lambda a, b: True)
    offset = match_with_offsets(ref, det)
    delays = [det[j][0] - ref[i][0] for i, j in exact]
    low_ref = [i for i, r in enumerate(ref) if r[2] in LOW_NOTES]
    low_found = sum(1 for i, _ in exact if ref[i][2] in LOW_NOTES)
    strings = [i for i, r in enumerate(ref) if r[2] in LOW_STRINGS] if plucked else []
    quick = sum(1 for i, j in exact if i in strings and det[j][0] - ref[i][0] <= QUICK)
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
        "strings": len(strings),
        "quick": quick,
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
        "extra": (s["det"] - s["exact"]) / s["ref"] if s["ref"] else float("nan"),
        "octF1": prf(s["octave"], s["ref"], s["det"])[2],
        "onsetF1": prf(s["onset"], s["ref"], s["det"])[2],
        "offsetF1": prf(s["offset"], s["ref"], s["det"])[2],
        "medianMs": statistics.median(d) * 1000 if d else float("nan"),
        "maxMs": d[-1] * 1000 if d else float("nan"),
        "within40": sum(1 for x in d if x <= 0.04) / len(d) if d else float("nan"),
        "lowRecall": s["low_found"] / s["low_ref"] if s["low_ref"] else None,
        "quick": s["quick"] / s["strings"] if s["strings"] else None,
    }


def share(value):
    return f"{value:.2f}" if value is not None else "-"


def row(name, m, width=24):
    return (f"{name:{width}s} {m['notes']:5d} {m['found']:5d} {m['P']:5.2f} {m['R']:5.2f} {m['F1']:5.2f} "
            f"{m['extra'] * 100:5.0f}% {m['octF1']:6.2f} {m['onsetF1']:7.2f} {m['medianMs']:7.1f} {m['maxMs']:6.1f} "
            f"{m['within40']:6.2f} {share(m['quick']):>6s} {share(m['lowRecall']):>6s} {m['offsetF1']:6.2f}")


def header(width=24, title="clip"):
    return (f"{title:{width}s} {'notes':>5s} {'found':>5s} {'P':>5s} {'R':>5s} {'F1':>5s} {'extra':>6s} {'octF1':>6s} "
            f"{'onsetF1':>7s} {'med ms':>7s} {'max ms':>6s} {'<=40ms':>6s} {'E2A2<20':>6s} {'E1-C#2':>6s} {'offF1':>6s}")


def read_listing(set_dir):
    """(name, family, plucked, truth file) of every clip of an evaluation set or a training set."""
    if os.path.exists(os.path.join(set_dir, "set.csv")):
        with open(os.path.join(set_dir, "set.csv")) as f:
            return [(c["name"], c["family"], c["plucked"] == "1", os.path.join(set_dir, c["name"] + ".truth.csv"))
                    for c in csv.DictReader(f)]
    with open(os.path.join(set_dir, "index.csv")) as f:
        return [(c["name"], c["family"], c["family"] in ("guitar", "bass"), os.path.join(set_dir, c["name"] + ".notes.csv"))
                for c in csv.DictReader(f)]


def main():
    args = sys.argv[1:]
    json_out = None
    if "--json" in args:
        k = args.index("--json")
        json_out = args[k + 1]
        del args[k:k + 2]
    brief = "--brief" in args
    if brief:
        args.remove("--brief")
    only = None
    if "--family" in args:
        k = args.index("--family")
        only = args[k + 1]
        del args[k:k + 2]
    if len(args) != 2:
        print(__doc__)
        return 2
    set_dir, det_dir = args
    if not brief:
        print(header())
    groups = {}
    results = {}
    fields = ("ref", "det", "exact", "octave", "onset", "offset", "low_ref", "low_found", "strings", "quick")
    for name, family, plucked, truth in read_listing(set_dir):
        if only and family != only:
            continue
        ref = read_notes(truth)
        det_path = os.path.join(det_dir, name + ".notes.csv")
        det = read_notes(det_path) if os.path.exists(det_path) else []
        s = score_clip(ref, det, plucked)
        m = summarise(s)
        results[name] = m
        if not brief:
            print(row(name, m))
        for key in ["all", family] + (["plucked"] if plucked else []):
            g = groups.setdefault(key, dict({f: 0 for f in fields}, delays=[], clips=[]))
            for field in fields:
                g[field] += s[field]
            g["delays"] += s["delays"]
            g["clips"].append(m["F1"])
    print()
    width = 34
    print(header(width, "group, min clip F1"))
    for key in ["all", "plucked"] + sorted(k for k in groups if k not in ("all", "plucked")):
        if key in groups:
            m = summarise(groups[key])
            results["_" + key] = m
            print(row(f"[{key}] min clip F1 {min(groups[key]['clips']):.2f}", m, width))
    if json_out:
        with open(json_out, "w") as f:
            json.dump(results, f, indent=1, default=str)
    return 0


if __name__ == "__main__":
    sys.exit(main())
