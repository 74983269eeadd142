#!/usr/bin/env python3
"""The converter's manual page and bash completion follow its --help:
   check-cli-docs.py LUDRA_CONVERT MAN_SOURCE COMPLETION

Every option --help lists is in the manual page's definitions and in the
completion's option list, and nothing else is; every named --set value the
completion offers is one the converter accepts. When the converter gains an
option, this names what to add where."""
import os
import re
import subprocess
import sys
import tempfile

OPTION = r"--?[A-Za-z][-A-Za-z]*"


def help_options(convert, env):
    text = subprocess.run([convert, "--help"], capture_output=True, text=True, env=env, timeout=60).stdout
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
    convert, man, comp = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home)
        helped = help_options(convert, env)
        if len(helped) < 10:
            sys.exit(f"FAIL: only {sorted(helped)} read from --help; has its layout changed?")
        for name, found in (("the manual page " + man, man_options(man)), ("the completion " + comp, completion(comp)[0])):
            for o in sorted(helped - found):
                failures.append(f"{o} is in --help but not in {name}")
            for o in sorted(found - helped):
                failures.append(f"{o} is in {name} but not in --help")
        for ident, values in completion(comp)[1].items():
            for v in values:
                r = subprocess.run([convert, "--set", f"{ident}={v}", "--list-params"], capture_output=True,
                                   text=True, env=env, timeout=60)
                if r.returncode != 0:
                    failures.append(f"the completion offers --set {ident}={v}, which is refused: {r.stderr.strip()}")
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print(f"PASS: {len(helped)} options in --help, the manual page and the completion")


main()
