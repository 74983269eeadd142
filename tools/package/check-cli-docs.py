#!/usr/bin/env python3
"""A program's manual page, and the converter's bash completion, follow its --help:
   check-cli-docs.py PROGRAM MAN_SOURCE [COMPLETION]

Every option --help lists is in the manual page's definitions and in the
completion's option list, and nothing else is; every named --set value the
completion offers is one the converter accepts. When a program gains an
option, this names what to add where."""
import os
import re
import subprocess
import sys
import tempfile

OPTION = r"--?[A-Za-z][-A-Za-z]*"


def help_options(program, env):
    text = subprocess.run([program, "--help"], capture_output=True, text=True, env=env, timeout=60).stdout
    found = set()
    for line in text.splitlines():
        # An option's own line: two spaces, then "-x, --long ARG" or "--long ARG".
        m = re.match(rf"  ({OPTION})(?:, ({OPTION}))?", line)
        if m:
            found.update(o for o in m.groups() if o)
    return found


def man_options(path):
    lines = open(path, encoding="utf-8").read().splitlines()
    found = set()
    for line, following in zip(lines, lines[1:] + [""]):
        if following.startswith("  ") and not following.startswith("    ") and not line.startswith(" "):
            found.update(re.findall(rf"`({OPTION})`", line))
    return found


def completion(path):
    text = open(path, encoding="utf-8").read()
    listed = re.search(r'_ludra_convert_options="([^"]*)"', text).group(1).split()
    named = {}
    for ident, values in re.findall(r'^\s*(\w+)\) values="([^"]*)"', text, re.M):
        named[ident] = values.split()
    return set(listed), named


def main():
    program, man = sys.argv[1:3]
    comp = sys.argv[3] if len(sys.argv) > 3 else None
    failures = []
    with tempfile.TemporaryDirectory() as home:
        # No display: a program that does not answer --help runs headless until the bound.
        env = dict(os.environ, HOME=home)
        env.pop("DISPLAY", None)
        helped = help_options(program, env)
        if not helped:
            sys.exit("FAIL: no option read from --help; has its layout changed?")
        documents = [("the manual page " + man, man_options(man))]
        if comp:
            documents.append(("the completion " + comp, completion(comp)[0]))
        for name, found in documents:
            for o in sorted(helped - found):
                failures.append(f"{o} is in --help but not in {name}")
            for o in sorted(found - helped):
                failures.append(f"{o} is in {name} but not in --help")
        for ident, values in (completion(comp)[1] if comp else {}).items():
            for v in values:
                r = subprocess.run([program, "--set", f"{ident}={v}", "--list-params"], capture_output=True,
                                   text=True, env=env, timeout=60)
                if r.returncode != 0:
                    failures.append(f"the completion offers --set {ident}={v}, which is refused: {r.stderr.strip()}")
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print(f"PASS: {len(helped)} options in --help and the manual page" + (" and the completion" if comp else ""))


main()
