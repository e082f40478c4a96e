#!/usr/bin/env python3
"""Checks that docs/manual.md and the manual pages hold the same reference.

They are written by hand and drift apart unless something notices. This
script fails when:

- a reference section of docs/manual.md has no counterpart in relalg(1) or
  the other way round (the fixed MAPPING of Markdown headings to manual
  .SH/.SS headings below), or the subsections of a mapped section differ
  (compared without case);
- a key phrase of a mapped section (SECTION_PHRASES) is missing from either;
- the exit status lists differ: a status number present in only one, or a
  key phrase of a status's meaning (STATUS_PHRASES) missing from either;
- the query of an example run in examples/recipes/ or examples/surprises/
  is missing from the matching section of either document;
- an option of relalg-explain(1) (its OPTIONS list) is not named in the
  Markdown's section on relalg-explain, or that section names an option
  (--word) that the page does not list.

Usage: docs_consistency.py [--root DIR] [--manual FILE] [--man FILE]
                           [--explain-man FILE]
Prints what is missing where and exits 1; prints a summary and exits 0 when
nothing is.
"""

import argparse
import pathlib
import re
import sys

# Markdown heading (## or ###) -> manual page heading (.SH or .SS).
MAPPING = [
    ("Exit status", "EXIT STATUS"),
    ("When a run fails", "WHEN A RUN FAILS"),
    ("The input file", "INPUT FORMAT"),
    ("The output file", "OUTPUT FORMAT"),
    ("The query language", "QUERY LANGUAGE"),
    ("Conditions", "Conditions"),
    ("Comparing values", "COMPARING VALUES"),
    ("Decisions where the behaviour was ours to choose", "NOTES"),
    ("When a result surprises you", "WHEN A RESULT SURPRISES YOU"),
    ("Recipes", "RECIPES"),
]

# Words that a mapped section (by its Markdown heading) must use in both
# documents.
SECTION_PHRASES = {
    "When a run fails": ["relalg-explain", "status 2", "silent"],
}

# The Markdown section on relalg-explain, whose options must be those of
# relalg-explain(1).
EXPLAIN_SECTION = "Explaining a run: relalg-explain"

# Words that the meaning of each exit status must use in both documents.
STATUS_PHRASES = {
    "0": ["query was evaluated", "every input relation", "result"],
    "1": ["two arguments", "cannot be opened", "same file",
          "created, emptied or written"],
    "2": ["cannot be evaluated", "renames onto a name",
          "condition with no meaning", "nothing more"],
    "3": ["memory ran out"],
    "4": ["written in full"],
}

# Folder of examples/ -> the Markdown heading whose section shows its
# queries (the manual page's is the mapped heading).
EXAMPLE_SECTIONS = {
    "recipes": "Recipes",
    "surprises": "When a result surprises you",
}


class Section:
    def __init__(self, level, title):
        self.level = level
        self.title = title
        self.lines = []      # body, subsections included
        self.children = []  # titles of the direct subsections

    def text(self):
        return normalise(" ".join(self.lines))


def normalise(text):
    return re.sub(r"\s+", " ", text).strip()


def parse_readme(path):
    """Sections of a Markdown file by ## and ### heading, code included."""
    sections = {}
    open_sections = []  # the ## and ### sections the current line is in
    in_fence = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            in_fence = not in_fence
            continue
        match = None if in_fence else re.match(r"^(##|###) (.+?)\s*$", line)
        if match:
            level = len(match.group(1))
            section = Section(level, match.group(2))
            open_sections = [s for s in open_sections if s.level < level]
            if open_sections:
                open_sections[-1].children.append(section.title)
            open_sections.append(section)
            sections.setdefault(section.title, section)
            continue
        for section in open_sections:
            section.lines.append(line)
    return sections


# Escapes of the manual page and what they stand for in plain text.
ROFF_ESCAPES = [
    (r"\(aq", "'"), (r"\(dq", '"'), (r"\(->", "→"), (r"\(mu", "×"),
    (r"\(bu", "•"), (r"\(lq", '"'), (r"\(rq", '"'), (r"\-", "-"),
    (r"\~", " "), (r"\%", ""), (r"\&", ""), (r"\e", "\\"),
]


def roff_text(line):
    """The text a line of the manual page shows, without its markup."""
    if line.startswith(".\\\""):
        return ""
    if line.startswith("."):
        request, _, args = line.partition(" ")
        if request not in (".B", ".I", ".BR", ".RB", ".BI", ".IB", ".IR",
                           ".RI", ".TP", ".IP", ".PP", ".EX", ".EE"):
            return ""
        # Alternating-font macros join their arguments without spaces.
        words = re.findall(r'"((?:[^"\\]|\\.)*)"|(\S+)', args)
        parts = [quoted or bare for quoted, bare in words]
        if request in (".B", ".I"):
            line = " ".join(parts)
        elif request == ".IP":
            line = parts[0] if parts else ""
        elif request in (".TP", ".PP", ".EX", ".EE"):
            line = ""
        else:
            line = "".join(parts)
    line = re.sub(r"\\f[BIRP]", "", line)
    for escape, plain in ROFF_ESCAPES:
        line = line.replace(escape, plain)
    return line


def parse_man(path):
    """Sections of a manual page by .SH and .SS heading, as plain text."""
    sections = {}
    current_sh = current_ss = None
    raw_lines = path.read_text(encoding="utf-8").splitlines()
    for line in raw_lines:
        match = re.match(r'^\.(SH|SS)\s+"?(.*?)"?\s*$', line)
        if match:
            title = match.group(2)
            if match.group(1) == "SH":
                current_sh = Section(2, title)
                current_ss = None
                sections.setdefault(title, current_sh)
            else:
                current_ss = Section(3, title)
                if current_sh:
                    current_sh.children.append(title)
                sections.setdefault(title, current_ss)
            continue
        text = roff_text(line)
        for section in (current_sh, current_ss):
            if section:
                section.lines.append(text)
    return sections, raw_lines


def man_status_entries(raw_lines):
    """Exit status number -> its text, from the .TP list of EXIT STATUS."""
    entries = {}
    in_section = False
    current = None
    lines = iter(raw_lines)
    for line in lines:
        if line.startswith(".SH"):
            in_section = line.strip() in (".SH EXIT STATUS",
                                          '.SH "EXIT STATUS"')
            current = None
            continue
        if line.startswith(".SS"):
            current = None  # a subsection's text belongs to no status
            continue
        if not in_section:
            continue
        if line.startswith(".TP"):
            tag = next(lines, "")
            match = re.match(r"^\.B\s+(\d+)\s*$", tag)
            current = match.group(1) if match else None
            if current:
                entries[current] = []
            continue
        if current:
            entries[current].append(roff_text(line))
    return {n: normalise(" ".join(t)) for n, t in entries.items()}


def readme_status_entries(section):
    entries = {}
    for line in section.lines:
        match = re.match(r"^\|\s*(\d+)\s*\|(.*)\|\s*$", line)
        if match:
            entries[match.group(1)] = normalise(match.group(2))
    return entries


def man_options(raw_lines):
    """The options (--name) that the OPTIONS list of a manual page tags."""
    options = set()
    in_section = False
    lines = iter(raw_lines)
    for line in lines:
        if line.startswith(".SH"):
            in_section = line.strip() in (".SH OPTIONS", '.SH "OPTIONS"')
            continue
        if in_section and line.startswith(".TP"):
            tag = roff_text(next(lines, ""))
            options.update(re.findall(r"--[a-z][a-z-]*", tag))
    return options


def markdown_options(section):
    """The options (--name) that a Markdown section names."""
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*",
                          " ".join(section.lines)))


def example_queries(folder):
    queries = {}
    for example in sorted(folder.glob("*.txt")):
        with example.open(encoding="utf-8") as f:
            queries[example] = normalise(f.readline())
    return queries


def mapped_title(readme_title):
    return dict(MAPPING)[readme_title]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root_default = pathlib.Path(__file__).resolve().parent.parent
    parser.add_argument("--root", type=pathlib.Path, default=root_default,
                        help="source tree (default: the one holding tests/)")
    parser.add_argument("--manual", type=pathlib.Path,
                        help="the Markdown manual "
                             "(default: ROOT/docs/manual.md)")
    parser.add_argument("--man", type=pathlib.Path,
                        help="manual page (default: ROOT/man/relalg.1.in)")
    parser.add_argument("--explain-man", type=pathlib.Path,
                        help="relalg-explain's manual page "
                             "(default: ROOT/man/relalg-explain.1.in)")
    args = parser.parse_args()
    readme_path = args.manual or args.root / "docs" / "manual.md"
    man_path = args.man or args.root / "man" / "relalg.1.in"
    explain_man_path = (args.explain_man or
                        args.root / "man" / "relalg-explain.1.in")

    readme = parse_readme(readme_path)
    man, man_lines = parse_man(man_path)
    _, explain_man_lines = parse_man(explain_man_path)
    rname, mname = readme_path.name, man_path.name
    ename = explain_man_path.name
    problems = []

    # Sections, and the subsections of each mapped section.
    for readme_title, man_title in MAPPING:
        r, m = readme.get(readme_title), man.get(man_title)
        if r is None:
            problems.append(f"{rname}: no section '{readme_title}' "
                            f"(the manual page has {man_title})")
        if m is None:
            kind = ".SH" if man_title.isupper() else ".SS"
            problems.append(f"{mname}: no section '{kind} {man_title}' "
                            f"(the Markdown manual has '{readme_title}')")
        if r is None or m is None:
            continue
        r_children = {c.lower(): c for c in r.children}
        m_children = {c.lower(): c for c in m.children}
        for key in sorted(r_children.keys() - m_children.keys()):
            problems.append(f"{mname}: section {man_title} has no '.SS "
                            f"{r_children[key]}' (the Markdown manual's "
                            f"'{readme_title}' has it)")
        for key in sorted(m_children.keys() - r_children.keys()):
            problems.append(f"{rname}: section '{readme_title}' has no "
                            f"'### {m_children[key]}' (the manual page's "
                            f"{man_title} has it)")

    # Key phrases of mapped sections.
    for readme_title, phrases in SECTION_PHRASES.items():
        for name, section in ((rname, readme.get(readme_title)),
                              (mname, man.get(mapped_title(readme_title)))):
            if section is None:
                continue  # reported above
            for phrase in phrases:
                if phrase.lower() not in section.text().lower():
                    problems.append(f"{name}: section '{section.title}' "
                                    f"does not say '{phrase}'")

    # Exit statuses.
    if "Exit status" in readme and "EXIT STATUS" in man:
        r_status = readme_status_entries(readme["Exit status"])
        m_status = man_status_entries(man_lines)
        for number in sorted(r_status.keys() - m_status.keys()):
            problems.append(f"{mname}: EXIT STATUS has no entry for status "
                            f"{number} (the Markdown table has it)")
        for number in sorted(m_status.keys() - r_status.keys()):
            problems.append(f"{rname}: the exit status table has no row for "
                            f"status {number} (the manual page has it)")
        for number, phrases in STATUS_PHRASES.items():
            for name, entries in ((rname, r_status), (mname, m_status)):
                if number not in entries:
                    if number not in r_status and number not in m_status:
                        problems.append(f"{name}: no exit status {number}")
                    continue
                for phrase in phrases:
                    if phrase.lower() not in entries[number].lower():
                        problems.append(f"{name}: exit status {number} does "
                                        f"not say '{phrase}'")

    # The queries of the example runs that the two documents show.
    mapped = dict(MAPPING)
    for folder_name, readme_title in EXAMPLE_SECTIONS.items():
        folder = args.root / "examples" / folder_name
        queries = example_queries(folder)
        if not queries:
            problems.append(f"examples/{folder_name}: no NAME.txt examples")
        man_title = mapped[readme_title]
        for name, section in ((rname, readme.get(readme_title)),
                              (mname, man.get(man_title))):
            if section is None:
                continue  # reported above
            text = section.text()
            for example, query in queries.items():
                if query not in text:
                    where = readme_title if name == rname else man_title
                    problems.append(
                        f"{name}: section '{where}' does not show the query "
                        f"of examples/{folder_name}/{example.name}: {query}")

    # The options of relalg-explain.
    explain_section = readme.get(EXPLAIN_SECTION)
    page_options = man_options(explain_man_lines)
    if not page_options:
        problems.append(f"{ename}: no options found in its OPTIONS section")
    if explain_section is None:
        problems.append(f"{rname}: no section '{EXPLAIN_SECTION}'")
    else:
        named = markdown_options(explain_section)
        for option in sorted(page_options - named):
            problems.append(f"{rname}: section '{EXPLAIN_SECTION}' does not "
                            f"name {option} (the OPTIONS of {ename} list it)")
        for option in sorted(named - page_options):
            problems.append(f"{ename}: OPTIONS does not list {option} "
                            f"(the section '{EXPLAIN_SECTION}' of {rname} "
                            f"names it)")

    if problems:
        print(f"{rname}, {mname} and {ename} have drifted apart:")
        for problem in problems:
            print(f"  {problem}")
        return 1
    print(f"{rname}, {mname} and {ename} agree: {len(MAPPING)} sections, "
          f"{len(STATUS_PHRASES)} exit statuses, the example queries and "
          f"{len(page_options)} options of relalg-explain")
    return 0


if __name__ == "__main__":
    sys.exit(main())
