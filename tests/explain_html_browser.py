#!/usr/bin/env python3
"""Renders pages of relalg-explain --html in headless Chromium and checks them.

Each check is one CTest test:

  dom         every query of examples/ (and a page of hostile text): the page
              loads without a console message, asks for nothing outside
              itself, and its DOM shows one node per call of the query, the
              tuple counts and the warnings and errors of the text account.
  screenshot  the page of examples/company/input.txt as a PNG of the window
              size that is not one colour; --keep FILE keeps it.
  wide-tree   a query of 31 nodes: measured in the browser (a copy of the
              page gets a script that writes every box into the DOM), no two
              boxes overlap, with the tuples closed and opened, and the tree
              scrolls sideways inside the page instead of widening it.
  fit         pages measured in windows 1400 and 420 px wide: the root box
              is in the window, nothing is cut at the page's right edge (what
              is wider scrolls inside its own box), and the query marks the
              column of an error and of a warning, linked to the diagnostic,
              at the column the text account's caret points at; every step
              of a query with a relation as a comparison's operand is drawn.
  open        with --open every box's tuples are open, and the print style
              shows every box's tuples on a page where none was opened.

Chromium is found as $RELALG_CHROMIUM, chromium or chromium-browser. When
none is there the check fails (scripts/install-deps installs Debian's
chromium) unless RELALG_SKIP_BROWSER=1 is set: then it exits 77, which CTest
reports as skipped.

Usage: explain_html_browser.py CHECK --explain RELALG_EXPLAIN --root DIR
"""

import argparse
import html.parser
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
WINDOW = (1280, 900)
RELATIONAL = re.compile(r"(union|minus|product|project|rename|select)\s*\(")


class Failure(Exception):
    pass


def find_chromium():
    for name in (os.environ.get("RELALG_CHROMIUM"), "chromium",
                 "chromium-browser"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


class Browser:
    def __init__(self, program, scratch):
        self.program = program
        self.profile = pathlib.Path(scratch) / "profile"

    def run(self, page, *arguments, window=WINDOW):
        """Loads the page; returns (stdout, console lines)."""
        command = [self.program, "--headless", "--no-sandbox", "--disable-gpu",
                   "--hide-scrollbars", "--no-first-run",
                   "--enable-logging=stderr", "--v=0",
                   f"--user-data-dir={self.profile}",
                   f"--window-size={window[0]},{window[1]}", *arguments,
                   pathlib.Path(page).resolve().as_uri()]
        done = subprocess.run(command, capture_output=True, timeout=120)
        console = [line for line in done.stderr.decode("utf-8", "replace")
                   .splitlines() if ":CONSOLE" in line or "Uncaught" in line]
        if done.returncode != 0:
            raise Failure(f"chromium ended with {done.returncode} on {page}:\n"
                          + done.stderr.decode("utf-8", "replace")[-2000:])
        return done.stdout.decode("utf-8"), console

    def dump_dom(self, page, window=WINDOW):
        dom, console = self.run(page, "--dump-dom", window=window)
        if console:
            raise Failure(f"{page}: console messages:\n" + "\n".join(console))
        return dom


class Element:
    def __init__(self, tag, attributes, parent):
        self.tag = tag
        self.attributes = dict(attributes)
        self.parent = parent
        self.children = []
        self.text = []

    def classes(self):
        return set((self.attributes.get("class") or "").split())

    def all_text(self):
        parts = list(self.text)
        for child in self.children:
            parts.append(child.all_text())
        return "".join(parts)

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def find(self, tag=None, cls=None):
        return [e for e in self.walk()
                if (tag is None or e.tag == tag) and
                (cls is None or cls in e.classes())]


VOID = {"meta", "br", "img", "input", "link", "hr", "col", "area", "base",
        "source", "wbr", "embed", "track", "param"}


class Tree(html.parser.HTMLParser):
    """The DOM as Chromium dumped it, as a tree of Elements. Text is kept
    in document order by putting it into the element it stands in, after
    the children seen so far (enough for all_text)."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.root = Element("#document", {}, None)
        self.current = self.root
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attributes):
        element = Element(tag, attributes, self.current)
        self.current.children.append(element)
        if tag not in VOID:
            self.current = element

    def handle_endtag(self, tag):
        node = self.current
        while node is not None and node.tag != tag:
            node = node.parent
        if node is not None and node.parent is not None:
            self.current = node.parent

    def handle_data(self, data):
        holder = Element("#text", {}, self.current)
        holder.text.append(data)
        self.current.children.append(holder)


def explain(program, arguments, cwd=None):
    done = subprocess.run([program, *arguments], capture_output=True,
                          timeout=120, cwd=cwd)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def relational_calls(query):
    """The relational calls of the query, outside quoted literals."""
    unquoted = re.sub(r"'[^']*'", lambda m: " " * len(m.group(0)), query)
    return len(RELATIONAL.findall(unquoted))


DIAGNOSTIC = re.compile(
    r"^\S.*?:\d+:\d+: (error|warning|note): (.*?)(?: \[([a-z-]+)\])?$")


def without_schema(shown):
    """NAME of NAME(schema line), the schema line being the last group in
    parentheses."""
    depth = 0
    for at in range(len(shown) - 1, -1, -1):
        depth += {")": 1, "(": -1}.get(shown[at], 0)
        if depth == 0:
            return shown[:at]
    return shown


def same_name(shown, full):
    """The page cuts long names with a closing "…"."""
    return shown == full or (shown.endswith("\u2026") and
                             full.startswith(shown[:-1]))


def account_facts(text):
    """Steps' results, the result's count and the diagnostics, as the text
    account tells them."""
    gives = re.findall(r"^    gives (.*), (\d+) tuples?$", text, re.M)
    results = sorted((without_schema(name), int(count))
                     for name, count in gives)
    result = re.search(r"^result: .*, (\d+) tuples?$", text, re.M)
    diagnostics = sorted((m.group(1), m.group(2))
                         for m in map(DIAGNOSTIC.match, text.splitlines())
                         if m)
    return results, (int(result.group(1)) if result else None), diagnostics


def check_self_contained(document, page):
    for element in document.walk():
        if element.tag == "script":
            raise Failure(f"{page}: the page holds a script")
        if "src" in element.attributes:
            raise Failure(f"{page}: <{element.tag} src=...> asks for a file")
        href = element.attributes.get("href")
        if href is not None and not href.startswith("#"):
            raise Failure(f"{page}: a link leaves the page: {href}")
        if element.tag == "link":
            raise Failure(f"{page}: <link> asks for a file")
    style = "".join(e.all_text() for e in document.find("style"))
    if "url(" in style or "@import" in style:
        raise Failure(f"{page}: the style asks for a file")


def count_of(element):
    counts = element.find(cls="count")
    if not counts:
        return None
    match = re.match(r"(\d+) tuples?$", counts[0].all_text())
    return int(match.group(1)) if match else None


def message_text(mark):
    """A marked diagnostic's message as the text account words it: a name
    shown as code stands in backticks there."""
    parts = []
    for child in mark.children:
        if child.tag == "code":
            parts.append(f"`{child.all_text()}`")
        elif child.tag == "#text" or not child.classes() & {
                "tag", "help", "severity"}:
            parts.append(child.all_text())
    return "".join(parts).strip()


def check_page(browser, program, root, example, scratch):
    """One example's page against its text account."""
    relative = example.relative_to(root)
    page = pathlib.Path(scratch) / "page.html"
    status, _ = explain(program, [str(relative), "--html", str(page)], root)
    text_status, text = explain(program, [str(relative), "--color", "never"],
                                root)
    if status != text_status:
        raise Failure(f"{relative}: --html ends with {status}, the text "
                      f"account with {text_status}")
    document = Tree(browser.dump_dom(page)).root
    check_self_contained(document, relative)

    query = example.read_text(encoding="utf-8").split("\n", 1)[0]
    nodes = document.find("div", "call")
    if len(nodes) != relational_calls(query):
        raise Failure(f"{relative}: {len(nodes)} call nodes for "
                      f"{relational_calls(query)} calls of {query}")

    results, result_count, diagnostics = account_facts(text)
    shown = []
    for node in nodes:
        names = node.find(cls="name")
        count = count_of(node)
        if names and count is not None:
            shown.append((names[0].all_text(), count))
    if len(shown) != len(results) or not all(
            same_name(a[0], b[0]) and a[1] == b[1]
            for a, b in zip(sorted(shown), results)):
        raise Failure(f"{relative}: the nodes show {sorted(shown)}, the "
                      f"steps gave {results}")
    result = document.find("section", None)
    result = [s for s in result if s.attributes.get("id") == "result"]
    if (count_of_caption(result[0]) if result else None) != result_count:
        raise Failure(f"{relative}: the result section does not show "
                      f"{result_count} tuples")

    marked = []
    for mark in document.find("li", "mark"):
        severity = ({"error", "warning", "note"} & mark.classes()).pop()
        marked.append((severity, message_text(mark)))
    if sorted(marked) != diagnostics:
        raise Failure(f"{relative}: marked {sorted(marked)}, the text "
                      f"account says {diagnostics}")
    ids = {e.attributes.get("id") for e in document.walk()}
    for link in document.find("a"):
        if link.attributes["href"][1:] not in ids:
            raise Failure(f"{relative}: link {link.attributes['href']} "
                          "leads nowhere")
    listed = [link for listing in document.find("ul", "diagnostics")
              for link in listing.find("a")]
    if len(listed) != len(diagnostics):
        raise Failure(f"{relative}: not every diagnostic is listed with a "
                      "link to its mark")
    return len(nodes), len(marked)


def count_of_caption(section):
    caption = section.find("caption")
    match = re.search(r"(\d+) tuples?$", caption[0].all_text()) \
        if caption else None
    return int(match.group(1)) if match else None


def check_console_is_watched(browser, scratch):
    """A page that throws must be caught, or a clean run proves nothing."""
    probe = pathlib.Path(scratch) / "probe.html"
    probe.write_text("<!DOCTYPE html><p>probe</p><script>"
                     "throw new Error('probe')</script>", encoding="utf-8")
    try:
        browser.dump_dom(probe)
    except Failure as failure:
        if "probe" in str(failure):
            return
    raise Failure("a script error in a page went unnoticed: the console "
                  "check does not work with this chromium")


HOSTILE_VALUES = ["<script>alert(1)</script>", "</td></tr></table>",
                  'say "hi"', "<b>bold</b> & more"]


def check_hostile(browser, program, scratch):
    folder = pathlib.Path(scratch)
    rows = "\n".join(f"'{value}', 1" for value in HOSTILE_VALUES)
    (folder / "hostile.txt").write_bytes(
        ("select(R, NEQ(v, '</pre><script>x</script>'))\n"
         f"R(v string, n int)\n{rows}\n'nul\0byte', 2\n").encode("utf-8"))
    page = folder / "hostile.html"
    explain(program, ["hostile.txt", "--html", str(page)], folder)
    document = Tree(browser.dump_dom(page)).root
    check_self_contained(document, "the hostile page")
    cells = {cell.all_text() for cell in document.find("td")}
    for value in HOSTILE_VALUES + ["nul\\x00byte"]:
        quoted = f"'{value}'"
        if quoted not in cells:
            raise Failure(f"the value {quoted} is not one table cell of the "
                          f"hostile page: cells {sorted(cells)}")
    query = document.find("pre", "query")
    if not query or "</pre><script>x</script>" not in query[0].all_text():
        raise Failure("the hostile query is not shown as text")


def check_dom(browser, program, root, scratch):
    check_console_is_watched(browser, scratch)
    examples = sorted((root / "examples").glob("*/*.txt"))
    if not examples:
        raise Failure(f"no examples under {root / 'examples'}")
    for example in examples:
        nodes, marks = check_page(browser, program, root, example, scratch)
        print(f"{example.relative_to(root)}: {nodes} call nodes, "
              f"{marks} marks")
    check_hostile(browser, program, scratch)
    print("hostile text: shown as text")


def png_pixels(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("the screenshot is no PNG")
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise Failure(f"unexpected PNG form: depth {depth}, colour {colour}")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                near = left if pa <= pb and pa <= pc else (
                    up if pb <= pc else corner)
                line[x] = (line[x] + near) & 0xFF
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
        previous = line
    return width, height, rows


def check_screenshot(browser, program, root, scratch, keep):
    page = pathlib.Path(scratch) / "page.html"
    # As the build makes examples/company/input.html.
    explain(program, ["examples/company/input.txt", "--rows", "5", "--html",
                      str(page)], root)
    shot = pathlib.Path(scratch) / "shot.png"
    _, console = browser.run(page, f"--screenshot={shot}")
    if console:
        raise Failure("console messages:\n" + "\n".join(console))
    width, height, rows = png_pixels(shot.read_bytes())
    if (width, height) != WINDOW:
        raise Failure(f"the screenshot is {width}x{height}, not "
                      f"{WINDOW[0]}x{WINDOW[1]}")
    background = rows[0][0]
    drawn = sum(pixel != background for row in rows for pixel in row)
    colours = {pixel for row in rows[::4] for pixel in row[::4]}
    if drawn < width * height // 100 or len(colours) < 8:
        raise Failure(f"the screenshot is blank: {drawn} pixels differ from "
                      f"the background, {len(colours)} colours")
    print(f"screenshot {width}x{height}: {drawn} pixels drawn, "
          f"{len(colours)} colours")
    if keep:
        shutil.copyfile(shot, keep)


MEASURE = """<script>
function boxes() {
  return Array.from(document.querySelectorAll('.node'), function (node) {
    var r = node.getBoundingClientRect();
    return [node.id, r.left, r.top, r.right, r.bottom];
  });
}
var tree = document.querySelector('.tree');
var shut = boxes();
document.querySelectorAll('details').forEach(function (d) { d.open = true; });
var unfolded = boxes();
var out = document.createElement('pre');
out.id = 'measured';
out.textContent = JSON.stringify({closed: shut, opened: unfolded,
  treeScroll: tree.scrollWidth, treeWidth: tree.clientWidth,
  pageScroll: document.documentElement.scrollWidth,
  windowWidth: window.innerWidth});
document.body.appendChild(out);
</script>"""


def wide_query(depth):
    """A union of 2**depth selections, each under a projection."""
    if depth == 0:
        return "project(select(R, OR(EQ(a, 1), NOT(LT(b, 2)))), a, b)"
    return f"union({wide_query(depth - 1)}, {wide_query(depth - 1)})"


def overlaps(boxes):
    found = []
    for i, (a, al, at, ar, ab) in enumerate(boxes):
        for b, bl, bt, br, bb in boxes[i + 1:]:
            if min(ar, br) - max(al, bl) > 0.5 and min(ab, bb) - max(at, bt) > 0.5:
                found.append((a, b))
    return found


def check_wide_tree(browser, program, scratch):
    folder = pathlib.Path(scratch)
    (folder / "wide.txt").write_text(
        wide_query(3) + "\nR(a int, b int)\n1, 2\n3, 4\n5, 6\n",
        encoding="utf-8")
    page = folder / "wide.html"
    status, _ = explain(program, ["wide.txt", "--html", str(page)], folder)
    if status != 0:
        raise Failure(f"the wide query ended with status {status}")
    measured = folder / "measured.html"
    measured.write_text(page.read_text(encoding="utf-8").replace(
        "</body>", MEASURE + "</body>"), encoding="utf-8")
    document = Tree(browser.dump_dom(measured)).root
    pre = [e for e in document.find("pre")
           if e.attributes.get("id") == "measured"]
    if not pre:
        raise Failure("the measuring script wrote nothing")
    facts = json.loads(pre[0].all_text())
    if len(facts["closed"]) < 30:
        raise Failure(f"the tree has {len(facts['closed'])} nodes, not 30 "
                      "or more")
    for state in ("closed", "opened"):
        found = overlaps(facts[state])
        if found:
            raise Failure(f"boxes overlap with the tuples {state}: {found}")
    if facts["treeScroll"] <= facts["treeWidth"]:
        raise Failure("the wide tree fits the window, so the test shows "
                      "nothing about scrolling: make it wider")
    if facts["pageScroll"] > facts["windowWidth"]:
        raise Failure(f"the page is {facts['pageScroll']} px wide in a "
                      f"window of {facts['windowWidth']}: the tree should "
                      "scroll inside it")
    print(f"{len(facts['closed'])} boxes, none overlapping; the tree is "
          f"{facts['treeScroll']} px wide in {facts['treeWidth']} px")


FIT = """<script>
function scrolls(element) {
  for (var e = element.parentElement; e; e = e.parentElement) {
    if (e === document.body || e === document.documentElement) return false;
    if (getComputedStyle(e).overflowX !== 'visible') return true;
  }
  return false;
}
var cut = [];
document.querySelectorAll('body *').forEach(function (e) {
  var r = e.getBoundingClientRect();
  if (r.width > 0 && (r.right > window.innerWidth + 0.5 || r.left < -0.5) &&
      !scrolls(e)) {
    cut.push(e.tagName + '.' + e.className + ' ' + r.left + '..' + r.right);
  }
});
var root = document.querySelector('.tree > ul.branch > li > .node');
var r = root ? root.getBoundingClientRect() : null;
var code = document.querySelector('pre.query code');
var carets = Array.from(document.querySelectorAll('pre.query a.caret'),
  function (caret) {
    var before = document.createRange();
    before.setStart(code, 0);
    before.setEndBefore(caret);
    var box = caret.getBoundingClientRect();
    return {classes: caret.className, href: caret.getAttribute('href'),
            column: Array.from(before.toString()).length + 1,
            width: box.width, height: box.height};
  });
parent.postMessage(JSON.stringify({cut: cut,
  root: r ? [r.left, r.right] : null,
  pageScroll: document.documentElement.scrollWidth,
  windowWidth: window.innerWidth, carets: carets}), '*');
</script>"""


# Chromium's headless window is at least 500 px wide, so a page is
# measured in a frame of the window's size; its script posts the facts to
# the frame's parent, which writes them into its DOM.
FRAME = """<!DOCTYPE html><html><body style="margin: 0">
<iframe src="measured.html" style="border: 0; width: {width}px;
height: {height}px"></iframe><pre id="measured"></pre><script>
addEventListener('message', function (event) {{
  document.getElementById('measured').textContent = event.data;
}});
</script></body></html>"""


def measure(browser, page, script, window):
    """The facts the script posts from a copy of the page shown in a frame
    of the window's size."""
    measured = pathlib.Path(page).with_name("measured.html")
    measured.write_text(pathlib.Path(page).read_text(encoding="utf-8")
                        .replace("</body>", script + "</body>"),
                        encoding="utf-8")
    frame = measured.with_name("frame.html")
    frame.write_text(FRAME.format(width=window[0], height=window[1]),
                     encoding="utf-8")
    dom, console = browser.run(
        frame, "--dump-dom", "--virtual-time-budget=10000",
        window=(max(window[0], 500) + 20, window[1] + 100))
    if console:
        raise Failure(f"{page}: console messages:\n" + "\n".join(console))
    document = Tree(dom).root
    pre = [e for e in document.find("pre")
           if e.attributes.get("id") == "measured"]
    if not pre:
        raise Failure("the measuring script wrote nothing")
    return json.loads(pre[0].all_text())


# A warning (relation-operand) and a note, and two steps inside the select's
# condition; an error (an unknown relation) in a long query.
OPERAND_INPUT = ("select(Students, EQ(sid, project(select(Enrolments, "
                 "EQ(grade, 5)), sid)))\n"
                 "Students(sid int, name string)\n1, 'Ann'\n2, 'Bob'\n\n"
                 "Enrolments(sid int, cid string, grade int)\n"
                 "1, 'DB', 5\n2, 'OS', 3\n")
ERROR_INPUT = ("project(select(product(Employees, rename(Departments, D, "
               "dno, dname, city)), AND(EQ(dept, dno), NOT(EQ(city, "
               "'Oslo')))), name, dname)\n"
               "Employee(dept int, name string)\n1, 'Ann'\n\n"
               "Departments(id int, name string, city string)\n"
               "1, 'Sales', 'Bergen'\n")


def check_carets(facts, text, name):
    """Each severity the text account tells of the query line has a mark
    at the account's column, seen, and linked to the listed diagnostic."""
    told = {}
    for line in text.splitlines():
        found = re.match(r"^\S.*?:1:(\d+): (error|warning|note): ", line)
        if found:
            told.setdefault(found.group(2), set()).add(int(found.group(1)))
    if not told:
        raise Failure(f"{name}: the text account tells of nothing in the "
                      "query, so the marks are not checked")
    for severity, columns in told.items():
        marks = [c for c in facts["carets"]
                 if severity in c["classes"].split()]
        if {c["column"] for c in marks} != columns:
            raise Failure(f"{name}: {severity} marked at columns "
                          f"{sorted(c['column'] for c in marks)}, the text "
                          f"account's carets at {sorted(columns)}")
        for caret in marks:
            if caret["width"] <= 0 or caret["height"] <= 0:
                raise Failure(f"{name}: the {severity} mark is not seen")
            if not re.fullmatch(r"#l\d+", caret["href"] or ""):
                raise Failure(f"{name}: the {severity} mark links to "
                              f"{caret['href']}")
    return told


def check_fit(browser, program, root, scratch):
    folder = pathlib.Path(scratch)
    (folder / "operand.txt").write_text(OPERAND_INPUT, encoding="utf-8")
    (folder / "error.txt").write_text(ERROR_INPUT, encoding="utf-8")
    (folder / "wide.txt").write_text(
        wide_query(3) + "\nR(a int, b int)\n1, 2\n3, 4\n5, 6\n",
        encoding="utf-8")
    nodes, _ = check_page(browser, program, folder, folder / "operand.txt",
                          scratch)
    if nodes != 3:
        raise Failure(f"the query with a relation as an operand draws "
                      f"{nodes} calls, not 3")
    print("relation as an operand: every step of the account drawn")
    pages = [(root / "examples/company/input.txt", False),
             (folder / "operand.txt", True), (folder / "error.txt", True),
             (folder / "wide.txt", False)]
    for width in (1400, 420):
        for example, marked in pages:
            page = folder / "fit.html"
            explain(program, [str(example), "--html", str(page)])
            facts = measure(browser, page, FIT, (width, 900))
            name = f"{example.name} at {width} px"
            if facts["windowWidth"] != width:
                raise Failure(f"{name}: the window is "
                              f"{facts['windowWidth']} px wide")
            left, right = facts["root"]
            if left < 0 or right > width:
                raise Failure(f"{name}: the root box stands at {left:.0f}.."
                              f"{right:.0f}, outside the window")
            if facts["cut"] or facts["pageScroll"] > width:
                raise Failure(f"{name}: the page is {facts['pageScroll']} "
                              f"px wide; cut at its edge: {facts['cut']}")
            if marked:
                _, text = explain(program, [str(example), "--color",
                                            "never"])
                told = check_carets(facts, text, name)
                print(f"{name}: root in view, nothing cut, marks of "
                      f"{', '.join(sorted(told))} at the account's columns")
            else:
                print(f"{name}: root in view, nothing cut")


OPENED = """<script>
var boxes = Array.from(document.querySelectorAll('details'));
parent.postMessage(JSON.stringify({boxes: boxes.length,
  open: boxes.filter(function (d) { return d.open; }).length,
  shown: boxes.filter(function (d) {
    return d.querySelector('table').checkVisibility();
  }).length}), '*');
</script>"""


def check_open(browser, program, root, scratch):
    folder = pathlib.Path(scratch)
    example = root / "examples/company/input.txt"
    page = folder / "open.html"
    explain(program, [str(example), "--open", "--html", str(page)])
    facts = measure(browser, page, OPENED, WINDOW)
    if facts["boxes"] < 5 or facts["open"] != facts["boxes"] or \
            facts["shown"] != facts["boxes"]:
        raise Failure(f"--open: {facts['open']} of {facts['boxes']} boxes "
                      f"open, {facts['shown']} showing their tuples")
    print(f"--open: all {facts['boxes']} boxes open")
    explain(program, [str(example), "--html", str(page)])
    closed = measure(browser, page, OPENED, WINDOW)
    if closed["open"] or closed["shown"]:
        raise Failure(f"without --open {closed['shown']} boxes show their "
                      "tuples")
    # The print style, applied to the screen, must show every box's tuples.
    style = page.read_text(encoding="utf-8")
    if style.count("@media print") != 1:
        raise Failure("the page has no print style")
    page.write_text(style.replace("@media print", "@media all"),
                    encoding="utf-8")
    printed = measure(browser, page, OPENED, WINDOW)
    if printed["shown"] != printed["boxes"]:
        raise Failure(f"printed, {printed['shown']} of {printed['boxes']} "
                      "boxes show their tuples")
    print(f"printed: all {printed['boxes']} boxes show their tuples")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("check", choices=["dom", "screenshot", "wide-tree",
                                          "fit", "open"])
    parser.add_argument("--explain", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--keep", help="screenshot: keep the PNG here")
    arguments = parser.parse_args()
    program = str(pathlib.Path(arguments.explain).resolve())
    root = pathlib.Path(arguments.root).resolve()

    chromium = find_chromium()
    if chromium is None:
        if os.environ.get("RELALG_SKIP_BROWSER") == "1":
            print("chromium not found; skipped (RELALG_SKIP_BROWSER=1)")
            return SKIPPED
        print("FAIL: chromium not found (scripts/install-deps installs it; "
              "RELALG_SKIP_BROWSER=1 skips this test)")
        return 1
    with tempfile.TemporaryDirectory(prefix="relalg-html-") as scratch:
        browser = Browser(chromium, scratch)
        try:
            if arguments.check == "dom":
                check_dom(browser, program, root, scratch)
            elif arguments.check == "screenshot":
                check_screenshot(browser, program, root, scratch,
                                 arguments.keep)
            elif arguments.check == "fit":
                check_fit(browser, program, root, scratch)
            elif arguments.check == "open":
                check_open(browser, program, root, scratch)
            else:
                check_wide_tree(browser, program, scratch)
        except (Failure, subprocess.TimeoutExpired) as failure:
            print(f"FAIL: {failure}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
