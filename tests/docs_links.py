#!/usr/bin/env python3
"""Checks every link and anchor of README.md and docs/*.md.

A link of a Markdown file ([text](target), ![alt](target) or a reference
definition [name]: target) fails the check when:

- its target is a relative path that names no file or folder (paths are
  taken from the folder of the file that holds the link), or one outside
  the source tree;
- its anchor (#name) names no heading of the Markdown file it points into
  (the file itself when the target is only an anchor), by GitHub's rules:
  the heading's text in lower case, every character that is not a letter,
  a digit, a mark, '_', '-' or a space dropped, each space made '-', and
  '-1', '-2', ... added to the second, third, ... heading of one name;
  <a id="..."> and <a name="..."> count too;
- it has an anchor into a file that is not Markdown.

Links with a scheme (https:, mailto:) are not followed: the check needs no
network. Code (fenced, indented, and `spans`) holds no links.

Usage: docs_links.py [--root DIR] [FILE...]   (default: README.md, docs/*.md)
       docs_links.py --self-test
Prints each broken link as FILE:LINE: target: why, and exits 1; prints a
summary and exits 0 when every link leads somewhere.
"""

import argparse
import pathlib
import re
import sys
import tempfile
import unicodedata
import urllib.parse

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")
CODE_SPAN = re.compile(r"(`+)(.+?)(?<!`)\1(?!`)", re.DOTALL)
INLINE_LINK = re.compile(
    r"!?\[((?:[^\[\]]|\[[^\[\]]*\])*)\]"      # [text], one level of [] inside
    r"\(\s*(<[^>]*>|[^\s()]*(?:\([^\s()]*\)[^\s()]*)*)"  # (target
    r"(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^)]*\)))?\s*\)")    # "title")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(\S+)")
HTML_ANCHOR = re.compile(r"<a\s[^>]*\b(?:id|name)\s*=\s*[\"']([^\"']+)[\"']",
                         re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def heading_text(markdown):
    """The text a heading shows: links by their text, no code or emphasis."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", markdown)
    text = text.replace("`", "")
    text = re.sub(r"(\*+)(.+?)\1", r"\2", text)
    text = re.sub(r"<[^>]+>", "", text)
    return text.strip()


def slug(text):
    """GitHub's anchor for a heading that shows TEXT (before numbering)."""
    kept = []
    for ch in text.lower():
        category = unicodedata.category(ch)
        if category[0] in "LMN" or category == "Pc" or ch in " -":
            kept.append(ch)
    return "".join(kept).replace(" ", "-")


def read_markdown(path):
    """(anchors, links) of a Markdown file; links are (line, target)."""
    lines = path.read_text(encoding="utf-8").splitlines()
    anchors, links = set(), []
    counts = {}
    fence = None
    previous_blank_or_code = True
    block, block_start = [], 0

    def flush():
        nonlocal block
        if not block:
            return
        text = "\n".join(block)
        # A code span hides what it holds; keep the line count.
        text = CODE_SPAN.sub(lambda m: "\n" * m.group(0).count("\n"), text)
        for match in INLINE_LINK.finditer(text):
            line = block_start + text.count("\n", 0, match.start())
            target = match.group(2)
            if target.startswith("<") and target.endswith(">"):
                target = target[1:-1]
            links.append((line, target))
        for offset, raw in enumerate(text.split("\n")):
            ref = REFERENCE.match(raw)
            if ref:
                links.append((block_start + offset, ref.group(1)))
            for anchor in HTML_ANCHOR.findall(raw):
                anchors.add(anchor)
        block = []

    for number, line in enumerate(lines, 1):
        if fence:
            if line.strip().startswith(fence):
                fence = None
            previous_blank_or_code = True
            continue
        opening = FENCE.match(line)
        if opening:
            flush()
            fence = opening.group(1)[0] * 3
            continue
        if not line.strip():
            flush()
            previous_blank_or_code = True
            continue
        indented = line.startswith("    ") or line.startswith("\t")
        if indented and previous_blank_or_code and not block:
            continue  # an indented code block
        previous_blank_or_code = False
        heading = HEADING.match(line)
        if heading:
            flush()
            base = slug(heading_text(heading.group(2)))
            seen = counts.get(base, 0)
            anchors.add(base if seen == 0 else f"{base}-{seen}")
            counts[base] = seen + 1
            block_start = number
            block = [line]
            flush()
            continue
        if not block:
            block_start = number
        block.append(line)
    flush()
    return anchors, links


def check(files, root):
    """Every broken link of FILES, as 'FILE:LINE: target: why'."""
    root = root.resolve()
    problems = []
    parsed = {}

    def markdown(path):
        if path not in parsed:
            parsed[path] = read_markdown(path)
        return parsed[path]

    total = 0
    for path in files:
        path = path.resolve()
        name = path.relative_to(root) if path.is_relative_to(root) else path
        for line, target in markdown(path)[1]:
            total += 1
            where = f"{name}:{line}: {target}"
            if not target:
                problems.append(f"{where}: empty link")
                continue
            if SCHEME.match(target) or target.startswith("//"):
                continue
            file_part, _, anchor = target.partition("#")
            file_part = urllib.parse.unquote(file_part)
            anchor = urllib.parse.unquote(anchor)
            if file_part:
                if file_part.startswith("/"):
                    problems.append(f"{where}: an absolute path; links must "
                                    f"be relative to the file")
                    continue
                destination = (path.parent / file_part).resolve()
                if not destination.is_relative_to(root):
                    problems.append(f"{where}: leads outside the source tree")
                    continue
                if not destination.exists():
                    problems.append(f"{where}: no such file or folder")
                    continue
            else:
                destination = path
            if "#" not in target:
                continue
            if destination.is_dir() or destination.suffix.lower() != ".md":
                problems.append(f"{where}: an anchor into a file that is not "
                                f"Markdown")
                continue
            if anchor not in markdown(destination)[0]:
                problems.append(f"{where}: no heading of "
                                f"{destination.name} has the anchor "
                                f"#{anchor}")
    return problems, total


def self_test():
    """The checker against files whose faults are known."""
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    expect(slug(heading_text("The run as a page: --html"))
           == "the-run-as-a-page---html", "slug of a heading with ': --'")
    expect(slug(heading_text("Explaining a run: `relalg-explain`"))
           == "explaining-a-run-relalg-explain", "slug of a code span")
    expect(slug(heading_text("Where the bytes go (2026)"))
           == "where-the-bytes-go-2026", "slug of parentheses")
    expect(slug(heading_text("snake_case and Ünïcode"))
           == "snake_case-and-ünïcode", "slug keeps '_' and letters")
    expect(slug(heading_text("A [linked](x.md) *word*"))
           == "a-linked-word", "slug of a link and emphasis")

    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        (root / "docs").mkdir()
        (root / "examples").mkdir()
        (root / "examples" / "a.txt").write_text("a\n", encoding="utf-8")
        (root / "docs" / "guide.md").write_text(
            "# Guide\n\n## Step one\n\n## Step one\n\n## Notes: `x`\n",
            encoding="utf-8")
        (root / "README.md").write_text("\n".join([
            "# Top",
            "",
            "[good file](docs/guide.md) [good dir](examples/)",
            "[good anchor](docs/guide.md#step-one)",
            "[second of a name](docs/guide.md#step-one-1)",
            "[own heading](#top) ![picture](examples/a.txt)",
            "[https](https://example.org/missing) [mail](mailto:a@b.c)",
            "[a link over",
            "two lines](docs/guide.md#notes-x)",
            "",
            "```",
            "[in a fence](missing-in-fence.md)",
            "```",
            "",
            "    [indented code](missing-indented.md)",
            "",
            "`[in a span](missing-in-span.md)`",
            "",
            "[missing file](docs/nothing.md)",
            "[missing anchor](docs/guide.md#step-two)",
            "[third of a name](docs/guide.md#step-one-2)",
            "[own missing](#bottom)",
            "[outside](../elsewhere.md)",
            "[anchor into text](examples/a.txt#L1)",
            "[absolute](/etc/passwd)",
            "[ref]: docs/missing-ref.md",
            "",
        ]), encoding="utf-8")
        problems, total = check([root / "README.md"], root)
        found = {p.split(": ")[0].split(":", 1)[1] + ":" + p.split(": ")[1]
                 for p in problems}
        wanted = {
            "19:docs/nothing.md", "20:docs/guide.md#step-two",
            "21:docs/guide.md#step-one-2", "22:#bottom",
            "23:../elsewhere.md", "24:examples/a.txt#L1",
            "25:/etc/passwd", "26:docs/missing-ref.md",
        }
        expect(found == wanted,
               f"broken links found {sorted(found)}, wanted {sorted(wanted)}")
        expect(total == 17, f"{total} links read, wanted 17")

    if failures:
        print("docs_links.py --self-test fails:")
        for failure in failures:
            print(f"  {failure}")
        return 1
    print("docs_links.py --self-test: the checker finds what it should")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root_default = pathlib.Path(__file__).resolve().parent.parent
    parser.add_argument("--root", type=pathlib.Path, default=root_default,
                        help="source tree (default: the one holding tests/)")
    parser.add_argument("--self-test", action="store_true",
                        help="check the checker on files with known faults")
    parser.add_argument("files", nargs="*", type=pathlib.Path,
                        help="Markdown files (default: README.md, docs/*.md)")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    files = args.files or ([args.root / "README.md"] +
                           sorted((args.root / "docs").glob("*.md")))
    missing = [f for f in files if not f.is_file()]
    if missing:
        print("no such file: " + ", ".join(map(str, missing)))
        return 1
    problems, total = check(files, args.root)
    if problems:
        print(f"{len(problems)} broken link(s):")
        for problem in problems:
            print(f"  {problem}")
        return 1
    print(f"{total} links of {len(files)} files lead somewhere")
    return 0


if __name__ == "__main__":
    sys.exit(main())
