#!/usr/bin/env python3
"""Renders a manual page source (a small Markdown subset) to roff:
   render-man.py PAGE.1.md VERSION OUT

   # name(1) -- summary      the title line
   ## HEADING                a section
   `term` *arg*             a definition: the lines below it, indented by two spaces
       code                 indented by four spaces: shown as is
   `code` and *argument* inline; other lines are paragraphs."""
import re
import sys


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text)


def inline(text):
    # Escape first, then mark: the markers are not characters roff treats specially.
    text = escape(text)
    text = re.sub(r"`([^`]+)`", r"\\fB\1\\fR", text)
    return re.sub(r"\*([^*]+)\*", r"\\fI\1\\fR", text)


def render(lines, version):
    title = re.match(r"# (\S+)\((\d)\) -- (.*)", lines[0])
    if not title:
        sys.exit("render-man.py: the first line must read '# name(N) -- summary'")
    name, section, summary = title.groups()
    out = [f'.TH "{name.upper()}" "{section}" "" "Ludra Kova {version}" "User Commands"',
           ".SH NAME", f"{escape(name)} \\- {escape(summary)}"]
    code = False
    for i, line in enumerate(lines[1:], 1):
        following = lines[i + 1] if i + 1 < len(lines) else ""
        if code and not line.startswith("    "):
            out.append(".fi")
            code = False
        if not line.strip():
            continue
        if line.startswith("## "):
            out.append(f".SH {escape(line[3:].strip())}")
        elif line.startswith("    "):
            if not code:
                out += [".PP", ".nf"]
                code = True
            out.append(escape(line[4:]))
        elif line.startswith("  "):
            out.append(inline(line.strip()))
        elif following.startswith("  ") and not following.startswith("    "):
            out += [".TP", inline(line)]
        else:
            out += [".PP", inline(line)]
    if code:
        out.append(".fi")
    return "\n".join(out) + "\n"


def main():
    source, version, target = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    with open(target, "w", encoding="utf-8") as f:
        f.write(render(lines, version))


main()
